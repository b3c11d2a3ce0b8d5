// The quick social panel's own texts (the social screens keep theirs beside them).
export const socialTexts = {
  toggle: "Сообщения и общий чат",
  toggleTitle: "Сообщения и общий чат (Ctrl+M)",
  panel: "Быстрая панель",
  tabs: "Разделы панели",
  messages: "Сообщения",
  players: "Игроки",
  chat: "Общий чат",
  close: "Закрыть панель",
  closeTitle: "Закрыть (Esc)",
  loading: "Загрузка…",
} as const;
