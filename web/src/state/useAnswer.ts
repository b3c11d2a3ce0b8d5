import { useEffect, useState } from "react";

/**
 * The answer of one call made when the component mounts: undefined while it is asked, null
 * when it failed. An answer that comes after the component went away is dropped. `call` is a
 * command wrapper (the same function on every render), so it is asked once.
 */
export function useAnswer<T>(call: () => Promise<T>): T | null | undefined {
  const [answer, setAnswer] = useState<T | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    call().then(
      (value) => live && setAnswer(value),
      () => live && setAnswer(null),
    );
    return () => {
      live = false;
    };
  }, [call]);
  return answer;
}
