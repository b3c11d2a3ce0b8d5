import { reportError } from "./commands";
import { errorText } from "./errors";

/**
 * Reports the page's uncaught errors and unhandled rejections to the launcher's telemetry.
 * Installed once when the page starts; nothing else reports errors.
 */
export function installErrorReporting(target: Window = window): void {
  target.addEventListener("error", (event: ErrorEvent) => {
    reportError("ui_error", event.error instanceof Error ? event.error.message : event.message);
  });
  target.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    reportError("ui_rejection", errorText(event.reason));
  });
}
