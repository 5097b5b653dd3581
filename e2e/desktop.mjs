// Drives the real desktop window (build/lexora in its WebKitGTK window) as a user meets it,
// through WebKitGTK's WebDriver service (WebKitWebDriver). The service starts the application
// with `--automation`, the one start that lets a WebDriver session drive the main window, and
// with the same isolated user folders startServedApp gives a served start.
//
// Controls are found as the end-to-end tests in Chromium find them, by role and accessible name,
// as WebKit's own accessibility computes them (WebDriver's computedrole and computedlabel); they
// are clicked and typed into through WebDriver's element click and send keys, which WebKit turns
// into real input events.
import { spawn } from "node:child_process";
import http from "node:http";
import { mkdtemp, rm } from "node:fs/promises";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { APP_IDENTIFIER, HANG_GUARD_MS, STOP_TIMEOUT_MS, eventually, lexoraBinary, makeUserFolders } from "./harness.mjs";

/** The key of a web element in WebDriver's answers (W3C). */
const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

/** The CSS that finds the candidates of a role; each is then judged by WebKit's own computed role. */
const ROLE_CANDIDATES = {
  button: "button, [role=button], input[type=button], input[type=submit], summary",
  textbox: "input:not([type]), input[type=text], input[type=search], textarea, [role=textbox], [contenteditable=true]",
  slider: "input[type=range], [role=slider]",
  dialog: "dialog, [role=dialog], [role=alertdialog]",
  region: "section, [role=region]",
  link: "a[href], [role=link]",
  heading: "h1, h2, h3, h4, h5, h6, [role=heading]",
  complementary: "aside, [role=complementary]",
  menuitem: "[role=menuitem]",
  checkbox: "input[type=checkbox], [role=checkbox], [role=switch]",
  radio: "input[type=radio], [role=radio]",
  navigation: "nav, [role=navigation]",
  list: "ul, ol, [role=list]",
  listitem: "li, [role=listitem]",
};

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/**
 * One request to the WebDriver service on a connection of its own. The service closes idle
 * connections by itself, and a request sent on a kept-alive one just as it does so would be lost
 * ("other side closed"); a fresh connection for each request cannot meet that.
 * Answers { ok, status, json() }.
 */
function driverRequest(url, { method = "GET", body } = {}) {
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method, agent: false, headers: body === undefined ? {} : { "content-type": "application/json" } }, (response) => {
      let text = "";
      response.setEncoding("utf8").on("data", (d) => (text += d));
      response.on("end", () => {
        const status = response.statusCode ?? 0;
        resolve({ ok: status >= 200 && status < 300, status, json: async () => JSON.parse(text) });
      });
      response.on("error", reject);
    });
    request.on("error", reject);
    request.end(body);
  });
}

/** One WebDriver session: the W3C protocol's commands the tests use, over fetch. */
class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  async command(method, route, body) {
    const response = await driverRequest(`${this.base}/session/${this.id}${route}`, {
      method,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${route}: ${answer.value?.error}: ${answer.value?.message}`);
    return answer.value;
  }

  /** Runs `script` (a function's text or a function) in the page with `args`; answers its value. */
  execute(script, ...args) {
    return this.command("POST", "/execute/sync", { script: bodyOf(script), args });
  }

  /** Runs an async function in the page (awaited) and answers what it resolves with. */
  evaluate(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve((${fn.toString()})(...Array.prototype.slice.call(arguments, 0, -1)))
        .then((value) => done({ value }), (error) => done({ error: String(error) + "\\n" + (error && error.stack || "") }));`;
    return this.command("POST", "/execute/async", { script, args }).then((answer) => {
      if (answer?.error) throw new Error(`in the page: ${answer.error}`);
      return answer?.value;
    });
  }

  /** The shown elements that `css` selects inside `within` (or the page). */
  async shown(css, within) {
    const found = await this.execute(
      "const [css, root] = arguments; return [...(root ?? document).querySelectorAll(css)].filter((e) => e.checkVisibility());",
      css,
      within?.reference() ?? null,
    );
    return found.map((reference) => new Element(this, reference[ELEMENT_KEY]));
  }

  /** Shown elements of `role` whose accessible name is `name` (a string, matched whole, or a RegExp), inside `within`. */
  async byRole(role, name, within) {
    const matches = [];
    for (const element of await this.shown(ROLE_CANDIDATES[role] ?? `[role=${role}]`, within)) {
      if ((await element.role()) !== role) continue;
      const label = await element.label();
      if (name === undefined || (name instanceof RegExp ? name.test(label) : label === name)) matches.push(element);
    }
    return matches;
  }

  /** Waits for the one shown element of `role` named `name` (inside `within`) and answers it. */
  getByRole(role, name, within) {
    return eventually(async () => {
      const found = await this.byRole(role, name, within);
      if (found.length > 1) throw new Error(`${found.length} elements of role ${role} named ${name}`);
      return found[0];
    }, `the ${role} named ${name}`);
  }

  /**
   * Clicks the one shown element of `role` named `name` (inside `within`) once it can be: found
   * and clicked again when the page drew it anew between the two.
   */
  clickRole(role, name, within) {
    // Each refused attempt is kept: a timeout then says what stood in the way each time.
    const refusals = [];
    return eventually(async () => {
      try {
        await (await this.getByRole(role, name, within)).click();
      } catch (err) {
        if (!refusals.includes(err.message)) refusals.push(err.message);
        throw err;
      }
      if (refusals.length) process.stderr.write(`a click on the ${role} named ${name} was taken after refusals:\n${refusals.join("\n")}\n`);
      return true;
    }, `a click on the ${role} named ${name}`).catch((err) => {
      err.message += `\nrefused attempts:\n${refusals.join("\n")}`;
      throw err;
    });
  }

  /** Waits until the page shows an element whose text is `text` (inside `within`). */
  getByText(text, within) {
    return eventually(async () => {
      const found = await this.execute(
        `const [text, root] = arguments;
         const walker = document.createTreeWalker(root ?? document.body, NodeFilter.SHOW_ELEMENT);
         for (let node = walker.currentNode; node; node = walker.nextNode())
           if (node.checkVisibility?.() !== false && node.textContent.trim() === text &&
               ![...node.children].some((child) => child.textContent.trim() === text)) return node;
         return null;`,
        text,
        within?.reference() ?? null,
      );
      return found && new Element(this, found[ELEMENT_KEY]);
    }, `the text ${JSON.stringify(text)}`);
  }

  async waitGone(role, name, within) {
    await eventually(async () => (await this.byRole(role, name, within)).length === 0, `the ${role} named ${name} to go`);
  }

  /** Waits until `fn` run in the page answers a truthy value; answers it. */
  waitInPage(fn, what, ...args) {
    return eventually(() => this.evaluate(fn, ...args), what);
  }

  /** Presses and releases keys (WebDriver's key codes, e.g. "\uE007" for Enter) at the focused element. */
  async keys(text) {
    const actions = [];
    for (const key of text) actions.push({ type: "keyDown", value: key }, { type: "keyUp", value: key });
    await this.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  }

  /** A pointer press at a fraction of an element's box (0..1 across, 0..1 down). */
  async clickAt(element, xFraction, yFraction = 0.5) {
    const { width, height } = await element.rect();
    const x = Math.round(width * (xFraction - 0.5));
    const y = Math.round(height * (yFraction - 0.5));
    await this.command("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", origin: element.reference(), x, y },
            { type: "pointerDown", button: 0 },
            { type: "pointerUp", button: 0 },
          ],
        },
      ],
    });
    await this.command("DELETE", "/actions");
  }
}

function bodyOf(script) {
  return typeof script === "function" ? `return (${script.toString()}).apply(null, arguments);` : script;
}

class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  reference() {
    return { [ELEMENT_KEY]: this.id };
  }

  get(route) {
    return this.session.command("GET", `/element/${this.id}${route}`);
  }

  role() {
    return this.get("/computedrole");
  }

  label() {
    return this.get("/computedlabel");
  }

  text() {
    return this.get("/text");
  }

  attribute(name) {
    return this.get(`/attribute/${name}`);
  }

  property(name) {
    return this.get(`/property/${name}`);
  }

  enabled() {
    return this.get("/enabled");
  }

  rect() {
    return this.get("/rect");
  }

  click() {
    return this.session.command("POST", `/element/${this.id}/click`, {});
  }

  clear() {
    return this.session.command("POST", `/element/${this.id}/clear`, {});
  }

  type(text) {
    return this.session.command("POST", `/element/${this.id}/value`, { text });
  }

  getByRole(role, name) {
    return this.session.getByRole(role, name, this);
  }

  byRole(role, name) {
    return this.session.byRole(role, name, this);
  }

  clickRole(role, name) {
    return this.session.clickRole(role, name, this);
  }

  getByText(text) {
    return this.session.getByText(text, this);
  }
}

/**
 * Starts the desktop application under WebKitWebDriver and opens a session on its main window.
 * `settingsText` is written as the settings file first; `env` adds to the application's
 * environment; `prepare`, when given, is called with its user folders ({ XDG_CONFIG_HOME, … })
 * before it starts (for files the desktop keeps there, such as its default applications).
 * Returns { session, root, home, dataDir, configDir, settingsFile, env, stop(), output() }.
 */
export async function startDesktopApp({ settingsText, env = {}, prepare } = {}) {
  const root = await mkdtemp(path.join(tmpdir(), "lexora-e2e-desktop-"));
  const { dirs, configDir, settingsFile } = await makeUserFolders(root, settingsText);
  await prepare?.(dirs);

  const port = await freePort();
  // The service hands its environment on to the application it starts.
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    cwd: dirs.HOME,
    env: { ...process.env, ...dirs, ...env },
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  let log = "";
  driver.stdout.setEncoding("utf8").on("data", (d) => (log += d));
  driver.stderr.setEncoding("utf8").on("data", (d) => (log += d));
  const exited = new Promise((resolve) => driver.once("exit", resolve));
  const output = () => `--- WebKitWebDriver and lexora ---\n${log}`;
  const base = `http://127.0.0.1:${port}`;
  let session;

  const stop = async () => {
    if (session) {
      // Ending the session ends the application (the service closes what it started).
      await driverRequest(`${base}/session/${session.id}`, { method: "DELETE" }).catch(() => undefined);
    }
    if (driver.exitCode === null && driver.signalCode === null) {
      process.kill(-driver.pid, "SIGTERM");
      let timer;
      const stopped = await Promise.race([exited.then(() => true), new Promise((resolve) => (timer = setTimeout(resolve, STOP_TIMEOUT_MS, false)))]);
      clearTimeout(timer);
      if (!stopped) process.kill(-driver.pid, "SIGKILL");
    }
    await rm(root, { recursive: true, force: true });
  };

  try {
    await eventually(() => driverRequest(`${base}/status`).then((r) => r.ok, () => false), "WebKitWebDriver to listen");
    const response = await driverRequest(`${base}/session`, {
      method: "POST",
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            "webkitgtk:browserOptions": { binary: lexoraBinary(), args: ["--automation"] },
            timeouts: { script: HANG_GUARD_MS },
          },
        },
      }),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`no WebDriver session: ${JSON.stringify(answer.value)}`);
    session = new Session(base, answer.value.sessionId);
    // The page is up once its bridge answers and its event stream is open.
    await session.getByRole("button", "Settings");
    await session.evaluate(() => window.__LEXORA_BRIDGE__.eventsReady());
  } catch (err) {
    await stop();
    err.message += `\n${output()}`;
    throw err;
  }
  return {
    session,
    root,
    home: dirs.HOME,
    dataDir: path.join(dirs.XDG_DATA_HOME, APP_IDENTIFIER),
    configDir,
    settingsFile,
    env: dirs,
    output,
    stop,
  };
}
