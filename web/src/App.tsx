import { Shell } from "./shell/Shell";
import { AppStateProvider } from "./state";

export function App() {
  return (
    <AppStateProvider>
      <Shell />
    </AppStateProvider>
  );
}
