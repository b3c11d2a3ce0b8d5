// The page's line icons: one path each in a 24-unit box, stroked in the current text colour.
const paths = {
  home: "M3 10 L12 3 L21 10 V21 H15 V14 H9 V21 H3 Z",
  history: "M3 11 A9 9 0 1 1 5 18 M3 5 V11 H9 M12 7 V12 L16 14",
  friends: "M8 11 A3 3 0 1 0 8 5 A3 3 0 1 0 8 11 M2 20 C2 14 14 14 14 20 M16 6 A3 3 0 0 1 16 12 M16 15 C20 15 22 17 22 20",
  community: "M4 5 H20 V16 H10 L4 20 Z M8 10 H16",
  servers: "M4 5 H20 M4 12 H20 M4 19 H20",
  favorites: "M12 3 L14.6 8.6 L20.6 9.2 L16 13.3 L17.3 19.2 L12 16.1 L6.7 19.2 L8 13.3 L3.4 9.2 L9.4 8.6 Z",
  profile: "M12 12 A4 4 0 1 0 12 4 A4 4 0 1 0 12 12 M4 21 C4 16.5 20 16.5 20 21",
  settings:
    "M12 15 A3 3 0 1 0 12 9 A3 3 0 1 0 12 15 M12 2 V5 M12 19 V22 M2 12 H5 M19 12 H22 M4.9 4.9 L7 7 M17 17 L19.1 19.1 M4.9 19.1 L7 17 M17 7 L19.1 4.9",
  play: "M7 4 L20 12 L7 20 Z",
  lock: "M6 11 H18 V20 H6 Z M8.5 11 V8 A3.5 3.5 0 0 1 15.5 8 V11",
  people:
    "M9 11 A3.5 3.5 0 1 0 9 4 A3.5 3.5 0 1 0 9 11 M2.5 20 C2.5 15.5 15.5 15.5 15.5 20 M16 4.5 A3 3 0 0 1 16 10.5 M18 14.5 C20.5 15.2 21.5 17 21.5 20",
  server: "M4 4 H20 V10 H4 Z M4 14 H20 V20 H4 Z M8 7 H8.01 M8 17 H8.01",
  wifi: "M2 9 C7.5 3.7 16.5 3.7 22 9 M5.5 12.5 C9.1 9.2 14.9 9.2 18.5 12.5 M9 16 C10.7 14.6 13.3 14.6 15 16 M12 19.5 H12.01",
  search: "M11 18 A7 7 0 1 0 11 4 A7 7 0 1 0 11 18 M20 20 L16 16",
  download: "M12 4 V15 M7 10 L12 15 L17 10 M5 20 H19",
  shield: "M12 3 L19 6 V11 C19 15.5 16 19 12 21 C8 19 5 15.5 5 11 V6 Z M9 12 L11 14 L15 10",
  gamepad: "M6 8 H18 A4 4 0 0 1 18 16 H6 A4 4 0 0 1 6 8 Z M8 10 V14 M6 12 H10 M15 11 H15.01 M17 13 H17.01",
  external: "M8 16 L16 8 M9 8 H16 V15",
  link: "M10 14 L14 10 M8.5 11.5 L6.5 13.5 A3.5 3.5 0 0 0 11.5 18.5 L13.5 16.5 M15.5 12.5 L17.5 10.5 A3.5 3.5 0 0 0 12.5 5.5 L10.5 7.5",
  check: "M5 12 L10 17 L19 7",
} as const;

export type IconName = keyof typeof paths;

export const iconNames = Object.keys(paths) as IconName[];

export function Icon({ name, size = 16 }: { name: IconName; size?: number }) {
  return (
    <svg className="icon" width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <path d={paths[name]} />
    </svg>
  );
}
