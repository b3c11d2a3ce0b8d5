import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The launcher embeds dist/ and serves it under a policy that refuses data: fonts and inline
// code, so nothing may be inlined, and every file under assets/ carries a content hash.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: true,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: "es2022",
    rolldownOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        // Three shared modules that the document preloads beside the entry: the component
        // library (with its external-store binding), the bridge with the record schemas, and the
        // text dictionary with the app state. Lazy screens then share them instead of each
        // pulling its own copy.
        codeSplitting: {
          groups: [
            { name: "react", test: /node_modules[\\/](react|react-dom|scheduler|use-sync-external-store)[\\/]/, priority: 30 },
            { name: "dictionary", test: /src[\\/](dictionary|state)[\\/]/, priority: 20 },
            { name: "bridge", test: /(src[\\/](bridge|records)[\\/]|node_modules[\\/]zod[\\/])/, priority: 10 },
          ],
        },
      },
    },
  },
});
