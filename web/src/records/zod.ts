import { z } from "zod";

// The page runs under a policy without 'unsafe-eval': zod must not compile parsers with
// new Function. Set before any schema exists.
z.config({ jitless: true });

export { z };
