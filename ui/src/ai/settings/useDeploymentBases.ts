// The deployment's model addresses as the page learns them from the backend (null: not set, or
// not known yet).
import { useEffect, useState } from "react";
import { getDeploymentSettings } from "../../shell/deployment";
import type { ProviderBases } from "../requests";

export function useDeploymentBases(): ProviderBases {
  const [bases, setBases] = useState<ProviderBases>({ claudeBase: null, openaiBase: null });
  useEffect(() => {
    let live = true;
    getDeploymentSettings().then(
      ({ claudeBase, openaiBase }) => live && setBases({ claudeBase, openaiBase }),
      (error) => console.error("could not read the deployment settings:", error),
    );
    return () => {
      live = false;
    };
  }, []);
  return bases;
}
