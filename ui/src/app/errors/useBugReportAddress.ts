// The new-issue form address, asked of the backend once per page.
import { useEffect, useState } from "react";
import { bugReportFormAddress } from "./reportIssue";

let cached: Promise<string> | null = null;

export function useBugReportAddress(): string {
  const [address, setAddress] = useState("");
  useEffect(() => {
    let alive = true;
    cached ??= bugReportFormAddress();
    void cached.then((value) => alive && setAddress(value));
    return () => {
      alive = false;
    };
  }, []);
  return address;
}
