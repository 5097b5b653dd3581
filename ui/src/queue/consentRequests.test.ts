import { describe, expect, it } from "vitest";
import { createConsentRequests } from "./consentRequests";

function storage(initial = false) {
  const stored = { value: initial };
  return { stored, access: { remembered: () => stored.value, setRemembered: (value: boolean) => void (stored.value = value) } };
}

describe("consent requests", () => {
  it("a remembered choice answers at once without asking", async () => {
    const { access } = storage(true);
    const requests = createConsentRequests(access);
    await expect(requests.request(3)).resolves.toBe(true);
    expect(requests.pending()).toBeNull();
  });

  it.each([
    { accepted: true, remember: true, answer: true, remembered: true },
    { accepted: true, remember: false, answer: true, remembered: false },
    { accepted: false, remember: true, answer: false, remembered: false },
    { accepted: false, remember: false, answer: false, remembered: false },
  ])("answer accepted=$accepted remember=$remember", async ({ accepted, remember, answer, remembered }) => {
    const { stored, access } = storage();
    const requests = createConsentRequests(access);
    const asked = requests.request(2);
    expect(requests.pending()).toMatchObject({ files: 2 });
    requests.answer(accepted, remember);
    await expect(asked).resolves.toBe(answer);
    expect(requests.pending()).toBeNull();
    expect(stored.value).toBe(remembered);
  });

  it("the remembered value is read when asked, not when created", async () => {
    const { stored, access } = storage();
    const requests = createConsentRequests(access);
    stored.value = true;
    await expect(requests.request(1)).resolves.toBe(true);
    stored.value = false;
    void requests.request(1);
    expect(requests.pending()).toMatchObject({ files: 1 });
  });

  it("a new request refuses the one still open", async () => {
    const requests = createConsentRequests(storage().access);
    const first = requests.request(1);
    const second = requests.request(4);
    await expect(first).resolves.toBe(false);
    expect(requests.pending()).toMatchObject({ files: 4 });
    requests.answer(true, false);
    await expect(second).resolves.toBe(true);
  });
});
