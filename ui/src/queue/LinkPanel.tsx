// Stand-in, replaced by the link panel.
export function LinkPanel() {
  return <div className="link-panel" />;
}
