// The media player of the selected job, at the bottom of the main window.
export function MediaPlayer({ jobId }: { jobId: string }) {
  return <div className="media-player" data-job={jobId} />;
}
