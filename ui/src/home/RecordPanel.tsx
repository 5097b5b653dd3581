// Stand-in, replaced by the record panel.
export function RecordPanel() {
  return <div className="record-panel" />;
}
