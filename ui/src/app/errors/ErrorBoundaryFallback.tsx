// What replaces the page when rendering fails: the error dialog, open for good, on the empty page
// background. It keeps its own state, since the shared one lives below the failed part.
import { Component, useEffect, useState, type ErrorInfo, type ReactNode } from "react";
import { pageRecording } from "../../home/pageRecording";
import { RecordingStop } from "../../home/RecordingStop";
import type { RunningRecording } from "../../home/runningRecording";
import { errorText } from "../../shell/errors";
import { focusWindow, showWindow } from "../../shell/frameServices";
import { ErrorDialogView, pageErrorDialogActions, type ErrorDialogActions } from "./ErrorDialog";
import { useBugReportAddress } from "./useBugReportAddress";

/** The log the fallback shows: "Boundary error:", a line feed and the error as text. */
export function boundaryErrorLog(error: unknown): string {
  let text: string;
  try {
    text = String(error);
  } catch {
    text = Object.prototype.toString.call(error);
  }
  return `Boundary error:\n${text}`;
}

const ignore = () => {};

export interface ErrorBoundaryFallbackProps {
  error: unknown;
  actions?: ErrorDialogActions;
  /** The recording that may still run behind the failed page: it can be stopped from here. */
  recording?: RunningRecording;
}

export function ErrorBoundaryFallback({ error, actions = pageErrorDialogActions, recording = pageRecording }: ErrorBoundaryFallbackProps) {
  const [log, setLog] = useState(() => boundaryErrorLog(error));
  const formAddress = useBugReportAddress();

  useEffect(() => {
    // A window started hidden must still show the failure.
    void showWindow()
      .then(() => focusWindow())
      .catch(ignore);
  }, []);

  return (
    <div className="boundary-fallback">
      <ErrorDialogView
        open
        log={log}
        formAddress={formAddress}
        actions={actions}
        onDismiss={ignore}
        onClose={ignore}
        onReset={() => void actions.reset()}
      >
        <RecordingStop recording={recording} onFailure={(failure) => setLog((shown) => `${shown}\n\n${errorText(failure)}`)} />
      </ErrorDialogView>
    </div>
  );
}

interface BoundaryState {
  failed: boolean;
  error: unknown;
}

interface RootErrorBoundaryProps {
  children: ReactNode;
  /** What still works beside the fallback once the page below has failed (the close guard, say). */
  keptOnFailure?: ReactNode;
}

/** Catches a render failure below it and shows the fallback until the page loads again. */
export class RootErrorBoundary extends Component<RootErrorBoundaryProps, BoundaryState> {
  state: BoundaryState = { failed: false, error: null };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { failed: true, error };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("render failure caught by the root error boundary:", error, info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <>
        <ErrorBoundaryFallback error={this.state.error} />
        {this.props.keptOnFailure}
      </>
    );
  }
}
