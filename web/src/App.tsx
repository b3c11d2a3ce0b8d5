import { Logo } from "./theme/Logo";

// The window's frame: the navigation column with the product mark and the main area. The
// screens and the app state mount into it.
export function App() {
  return (
    <div className="app">
      <nav className="nav">
        <div className="nav-brand">
          <span className="brand">
            <Logo />
            <span className="brand-word">brenvo</span>
          </span>
        </div>
      </nav>
      <main className="main" />
    </div>
  );
}
