import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";

function Counter() {
  const [count, setCount] = useState(0);
  return <button onClick={() => setCount(count + 1)}>Pressed {count}</button>;
}

describe("component test support", () => {
  it("renders into a DOM and reacts to user events", async () => {
    render(<Counter />);
    await userEvent.click(screen.getByRole("button", { name: "Pressed 0" }));
    expect(screen.getByRole("button")).toHaveTextContent("Pressed 1");
  });
});
