import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig, type Plugin } from "vite";

const root = import.meta.dirname;

// The one chunk both pages load: React, the shared page module as the card
// imports it (host, bindings, texts, animations) and the pictures. What only
// the panel uses, its barrel module included, stays in panel.js, so the card
// neither downloads nor compiles it before its first paint.
const shared =
  /[\\/]node_modules[\\/](react|react-dom|scheduler|clsx)[\\/]|[\\/]src[\\/]shared[\\/](host|bindings|texts|animations|types)\.ts$|[\\/]assets[\\/]animations[\\/]/;

// React 19 has useSyncExternalStore itself, and the shim's CommonJS form would
// make the bundler split its module helpers into a fifth file.
function syncExternalStoreFromReact(): Plugin {
  const id = "\0sync-external-store";
  return {
    name: "sync-external-store-from-react",
    enforce: "pre",
    resolveId: (source) => (source === "use-sync-external-store/shim/index.js" ? id : undefined),
    load: (source) => (source === id ? 'export { useSyncExternalStore } from "react";' : undefined),
  };
}

// The native side serves dist/ at the root of its own scheme and embeds the
// files by name, so the output is four fixed files and two pages.
export default defineConfig({
  root,
  base: "/",
  publicDir: false,
  plugins: [syncExternalStoreFromReact(), react(), tailwindcss()],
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
        // Escaped, the Chinese texts leave every script pure ASCII, which the
        // browser decodes without converting each byte and keeps at one byte
        // per character; the card's first paint comes some 10 ms sooner.
        charset: "ascii",
        entryFileNames: "assets/[name].js",
        chunkFileNames: "assets/[name].js",
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css")) ? "assets/style.css" : "assets/[name][extname]",
        codeSplitting: { groups: [{ name: "shared", test: shared }] },
      },
    },
  },
});
