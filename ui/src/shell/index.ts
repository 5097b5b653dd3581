// The page's bridge to the backend (see bridge.ts for the carriers) and the typed wrappers of
// backend commands and shell services. Application code imports from here.
export type { Bridge, BridgeEvent, EventHandler, InvokeError, Unlisten } from "./bridge";
export { convertFileSrc, currentWindowLabel, embeddedMediaSrc, emit, emitTo, eventsReady, exposePageBridge, invoke, listen, once, pageBridge } from "./page";
export * from "./commands";
export * from "./services";
export * from "./store";
export * from "./startup";
export * from "./deployment";
export * from "./secrets";
export { errorText } from "./errors";
