// @vitest-environment node
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

// The lint configuration is what keeps service texts out of the markup parser; prove it bites.
async function lint(code: string): Promise<string[]> {
  const eslint = new ESLint({ cwd: process.cwd() });
  const [result] = await eslint.lintText(code, { filePath: "src/__lint_probe__.tsx" });
  return (result?.messages ?? []).map((message) => message.ruleId ?? message.message);
}

describe("page lint rules", () => {
  it.each([
    ["dangerouslySetInnerHTML in JSX", "export const A = (p: { body: string }) => <div dangerouslySetInnerHTML={{ __html: p.body }} />;"],
    ["dangerouslySetInnerHTML in props", "export const props = { dangerouslySetInnerHTML: { __html: '' } };"],
    ["innerHTML assignment", "export function f(e: HTMLElement, s: string) { e.innerHTML = s; }"],
    ["outerHTML assignment", "export function f(e: HTMLElement, s: string) { e.outerHTML = s; }"],
    ["insertAdjacentHTML", "export function f(e: HTMLElement, s: string) { e.insertAdjacentHTML('beforeend', s); }"],
    ["document.write", "export function f(s: string) { document.write(s); }"],
    ["new Function", "export const f = new Function('return 1');"],
    ["eval", "export const f = (s: string) => eval(s);"],
    ["style element", "export const A = () => <style>{'a{}'}</style>;"],
    ["script element", "export const A = () => <script>{'1'}</script>;"],
  ])("refuses %s", async (name, code) => {
    const rule = name === "eval" ? "no-eval" : "no-restricted-syntax";
    expect(await lint(code)).toContain(rule);
  });

  it("accepts service content rendered as text", async () => {
    const code = "export const A = (p: { body: string }) => <p className='post'>{p.body}</p>;";
    expect(await lint(code)).toEqual([]);
  });
});

describe("page structure rules", () => {
  it.each([
    ["a hook called conditionally", "react-hooks/rules-of-hooks", "import { useState } from 'react';\nexport function A(p: { on: boolean }) { if (p.on) useState(0); return null; }"],
    ["an effect missing a dependency", "react-hooks/exhaustive-deps", "import { useEffect } from 'react';\nexport function A(p: { id: string }) { useEffect(() => { console.log(p.id); }, []); return null; }"],
    ["an explicit any", "@typescript-eslint/no-explicit-any", "export const f = (x: any) => x;"],
  ])("refuses %s", async (_, rule, code) => {
    expect(await lint(code)).toContain(rule);
  });

  it("refuses two modules that import each other", async () => {
    const dir = mkdtempSync(join(process.cwd(), "src", ".lint-cycle-"));
    try {
      writeFileSync(join(dir, "a.ts"), 'import { b } from "./b";\nexport const a = () => b;\n');
      writeFileSync(join(dir, "b.ts"), 'import { a } from "./a";\nexport const b = () => a;\n');
      const [result] = await new ESLint({ cwd: process.cwd() }).lintFiles([join(dir, "a.ts")]);
      expect(result?.messages.map((message) => message.ruleId)).toContain("import-x/no-cycle");
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
