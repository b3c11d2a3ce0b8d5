import { useId, type FormEvent, type ReactNode } from "react";

/**
 * A modal dialog over a dark backdrop, titled for screen readers. A click on the backdrop and
 * Escape cancel it; with `onSubmit` it is a form, submitted by its submit button or Enter.
 */
export function Dialog({
  title,
  onCancel,
  onSubmit,
  children,
}: {
  title: string;
  onCancel: () => void;
  onSubmit?: () => void;
  children: ReactNode;
}) {
  const titleId = useId();
  const props = {
    className: "dialog dialog-stack",
    role: "dialog",
    "aria-modal": true,
    "aria-labelledby": titleId,
    onKeyDown: (event: { key: string }) => event.key === "Escape" && onCancel(),
  };
  const body = (
    <>
      <h2 className="dialog-title" id={titleId}>
        {title}
      </h2>
      {children}
    </>
  );
  return (
    <div className="backdrop" onClick={(event) => event.target === event.currentTarget && onCancel()}>
      {onSubmit === undefined ? (
        <div {...props}>{body}</div>
      ) : (
        <form
          {...props}
          onSubmit={(event: FormEvent) => {
            event.preventDefault();
            onSubmit();
          }}
        >
          {body}
        </form>
      )}
    </div>
  );
}
