import { defineConfig } from "vitest/config";

// These drive Debian's Chromium against the built dist/ folder.
export default defineConfig({
  test: {
    environment: "node",
    include: ["browser/**/*.test.ts"],
    testTimeout: 30_000,
    hookTimeout: 30_000,
    fileParallelism: false,
  },
});
