// Asks about a download link given at start or by a second instance of the application.
// The answer changes nothing else; the main window keeps its view.
import { useEffect } from "react";
import { t } from "../i18n";
import { askQuestion, getArgv, listen, type Unlisten } from "../shell";
import { secondInstanceDownloadQuestion, startDownloadQuestion } from "./launchArgs";

export const SECOND_INSTANCE_EVENT = "single-instance";

export interface LaunchArgsServices {
  getArgv(): Promise<unknown>;
  onSecondInstance(handler: (argv: unknown) => void): Unlisten;
  ask(message: string, title: string): Promise<boolean>;
}

export const shellLaunchArgsServices: LaunchArgsServices = {
  getArgv,
  onSecondInstance: (handler) => listen(SECOND_INSTANCE_EVENT, (e) => handler(e.payload)),
  ask: (message, title) => askQuestion(message, { title, kind: "info" }),
};

function ask(services: LaunchArgsServices, message: string): void {
  services.ask(message, t("downloadModel")).catch((err: unknown) => console.error("Download question failed:", err));
}

export function LaunchArgsHandler({ services = shellLaunchArgsServices }: { services?: LaunchArgsServices }) {
  useEffect(() => {
    let alive = true;
    services.getArgv().then(
      (argv) => {
        const question = alive ? startDownloadQuestion(argv) : null;
        if (question) ask(services, `${t("askForDownloadModel")} ${question.host}`);
      },
      () => {
        // Without the arguments there is nothing to act on.
      },
    );
    const unlisten = services.onSecondInstance((argv) => {
      const question = secondInstanceDownloadQuestion(argv);
      if (question) ask(services, `${t("askForDownloadModel")} ${question.host}?`);
    });
    return () => {
      alive = false;
      unlisten();
    };
  }, [services]);
  return null;
}
