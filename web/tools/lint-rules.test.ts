// @vitest-environment node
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
