// The transcript page: the selected job of the queue with its header, queue list and batch bar.
export function TranscriptPage({ jobId }: { jobId: string | null }) {
  return <section className="transcript-page" data-job={jobId ?? undefined} />;
}
