import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";

const root = import.meta.dirname;

// The native side serves dist/ at the root of its own scheme and embeds the
// files by name, so the output is four fixed files and two pages.
export default defineConfig({
  root,
  base: "/",
  publicDir: false,
  plugins: [react(), tailwindcss()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        panel: resolve(root, "index.html"),
        card: resolve(root, "notification.html"),
      },
      output: {
        entryFileNames: "assets/[name].js",
        chunkFileNames: "assets/[name].js",
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css")) ? "assets/style.css" : "assets/[name][extname]",
        codeSplitting: {
          groups: [{ name: "shared", test: /node_modules|[\\/]src[\\/]shared[\\/]|[\\/]assets[\\/]animations[\\/]/ }],
        },
      },
    },
  },
});
