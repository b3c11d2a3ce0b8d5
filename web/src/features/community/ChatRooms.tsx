import { useId } from "react";
import { communityRequest, type ServerItem } from "../../bridge";
import { readChatServers } from "./feed";
import { c } from "./texts";

export const askChatServers = () => communityRequest({ operation: "public_chat_servers" }).then(readChatServers);

/** The general chat's invitation. */
export function GeneralChatBlock({ onOpen }: { onOpen: () => void }) {
  return (
    <section className="feed-card chat-block">
      <h2 className="section-title">{c.generalChat}</h2>
      <p className="text-2">{c.generalChatText}</p>
      <button type="button" className="btn btn-sm btn-secondary chat-block-open" onClick={onOpen}>
        {c.openChat}
      </button>
    </section>
  );
}

/**
 * The listed servers that have a public chat room: one button for one such server, a choice
 * for more. `rooms` is undefined while asked for and null when that failed.
 */
export function ServerChats({
  rooms,
  servers,
  onOpen,
}: {
  rooms: string[] | null | undefined;
  servers: readonly ServerItem[] | null;
  onOpen: (serverId: string) => void;
}) {
  const selectId = useId();
  if (rooms === null) return <p className="muted small">{c.serverChatsFailed}</p>;
  const withRooms = (servers ?? []).filter((server) => rooms?.includes(server.id));
  const [only] = withRooms;
  if (only === undefined) return null;
  if (withRooms.length === 1)
    return (
      <button type="button" className="btn btn-sm server-chat" onClick={() => onOpen(only.id)}>
        <span className="ellipsis">{c.serverChat(only.hostname)}</span>
      </button>
    );
  return (
    <div className="server-chats">
      <label htmlFor={selectId}>{c.serverChats}</label>
      <span className="select">
        <select id={selectId} value="" onChange={(event) => event.target.value !== "" && onOpen(event.target.value)}>
          <option value="">{c.chooseServer}</option>
          {withRooms.map((server) => (
            <option key={server.id} value={server.id}>
              {server.hostname}
            </option>
          ))}
        </select>
      </span>
    </div>
  );
}
