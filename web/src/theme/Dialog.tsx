import { useId, type FormEvent, type ReactNode } from "react";

/**
 * A modal dialog over a dark backdrop, titled for screen readers (by `label` where that differs
 * from the heading). A click on the backdrop and Escape cancel it; with `onSubmit` it is a
 * form, submitted by its submit button or Enter. `className` widens or shapes it.
 */
export function Dialog({
  title,
  label,
  className,
  onCancel,
  onSubmit,
  children,
}: {
  title: string;
  label?: string;
  className?: string;
  onCancel: () => void;
  onSubmit?: () => void;
  children: ReactNode;
}) {
  const titleId = useId();
  const props = {
    className: className === undefined ? "dialog dialog-stack" : `dialog dialog-stack ${className}`,
    role: "dialog",
    "aria-modal": true,
    ...(label === undefined ? { "aria-labelledby": titleId } : { "aria-label": label }),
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
