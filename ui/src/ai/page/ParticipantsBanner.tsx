// The banner with the participants a model identified in the opening of a hearing, offered as the
// speakers' names until the user applies or discards them.
import { useRef } from "react";
import { CloseIcon } from "../../components/icons";
import { useT } from "../../i18n";
import type { TranscriptionJob } from "../../queue/queueState";
import { useSummaries } from "../SummariesProvider";
import { PersonIcon } from "../aiIcons";
import "./aiPage.css";

export function ParticipantsBanner({ job }: { job: TranscriptionJob }) {
  const t = useT();
  const summaries = useSummaries();
  const suggestion = summaries.suggestedSpeakers[job.projectKey];
  const shown = (suggestion?.participants.length ?? 0) > 0;
  // The last chips stay drawn while the banner slides closed.
  const last = useRef(suggestion?.participants ?? []);
  if (shown) last.current = suggestion!.participants;
  const participants = last.current;
  return (
    <div className="ai-participants-slot" data-open={shown} aria-hidden={!shown} inert={!shown}>
      {participants.length > 0 && (
        <section className="ai-participants-banner" aria-label={t("participantsIdentified")}>
          <div className="ai-participants-body">
            <p className="ai-participants-title">
              <PersonIcon size={15} />
              {t("participantsIdentified")}:
            </p>
            <p className="ai-muted">{t("participantsSuggestionHint")}</p>
            <ul className="ai-participant-chips">
              {participants.map((participant, i) => (
                <li key={`${participant.speakerId}:${i}`} className="ai-participant-chip">
                  <span className="ai-participant-role">{participant.roleLabel ?? participant.role}:</span> {participant.label}
                </li>
              ))}
            </ul>
          </div>
          <div className="ai-participants-actions">
            <button type="button" className="btn btn-primary" onClick={() => summaries.applySuggestedSpeakers(job)}>
              {t("applyParticipants")}
            </button>
            <button type="button" className="btn ai-quiet-button" onClick={() => summaries.dismissSuggestedSpeakers(job.projectKey)}>
              <CloseIcon size={14} />
              {t("discardParticipants")}
            </button>
          </div>
        </section>
      )}
    </div>
  );
}
