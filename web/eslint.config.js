// Lint rules that guard how the page treats outside content: service texts (names, posts,
// messages, host names, notes) are only ever rendered as text, never parsed as markup, and no
// code is built from data. Beside them: the rules of hooks, typescript-eslint's recommended set
// and no import cycles (a feature imports the shared layers beneath it, never the other way).
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

// Every hooks rule is an error, also the ones the plugin only warns about.
const hooksRules = Object.fromEntries(Object.keys(reactHooks.configs.flat.recommended.rules).map((rule) => [rule, "error"]));

const markupSinks = [
  {
    selector: "JSXAttribute[name.name='dangerouslySetInnerHTML']",
    message: "Render service content as text; markup from data is never inserted.",
  },
  {
    selector: "Property[key.name='dangerouslySetInnerHTML']",
    message: "Render service content as text; markup from data is never inserted.",
  },
  {
    selector: "AssignmentExpression > MemberExpression.left[property.name=/^(innerHTML|outerHTML)$/]",
    message: "Set textContent or render through React instead of parsing markup.",
  },
  {
    selector: "CallExpression[callee.property.name=/^(insertAdjacentHTML|createContextualFragment|setHTMLUnsafe)$/]",
    message: "Do not parse markup from strings.",
  },
  {
    selector: "CallExpression[callee.object.name='document'][callee.property.name=/^(write|writeln)$/]",
    message: "Do not write markup into the document.",
  },
  {
    selector: "NewExpression[callee.name='Function'], CallExpression[callee.name='Function']",
    message: "No code from strings: the page runs without 'unsafe-eval'.",
  },
  {
    selector: "JSXOpeningElement[name.name=/^(script|style)$/]",
    message: "No inline script or style element: styles come from the theme's sheets.",
  },
];

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx,js,mjs}"],
    languageOptions: {
      parser: tseslint.parser,
      parserOptions: { ecmaFeatures: { jsx: true }, sourceType: "module" },
    },
    plugins: { "import-x": importX },
    settings: {
      "import-x/extensions": [".ts", ".tsx", ".js", ".mjs"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js", ".mjs"] })],
    },
    rules: {
      "no-eval": "error",
      "no-implied-eval": "error",
      "no-restricted-syntax": ["error", ...markupSinks],
      "import-x/no-cycle": "error",
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    rules: hooksRules,
  },
);
