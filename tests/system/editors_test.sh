#!/usr/bin/env bash
# The editor files: the TextMate grammar tokenises sample lines and every script of the
# repository with vscode-textmate and vscode-oniguruma (installed from the npm registry, as
# tests/editors/package-lock.json pins them, into the build folder on first use), and the
# extension's manifest points at files that exist and parse.
#
#   editors_test.sh <marrow-binary>
set -u
source "$(dirname "$0")/harness.sh"

repo=$(cd "$(dirname "$0")/../.." && pwd)
editors="$repo/tests/editors"
packages="$(dirname "$(realpath "$1")")/editors_test_packages"

if [[ ! -d "$packages/node_modules/vscode-textmate" || ! -d "$packages/node_modules/vscode-oniguruma" ]]; then
    mkdir -p "$packages"
    cp "$editors/package.json" "$editors/package-lock.json" "$packages/"
    (cd "$packages" && timeout 300 npm ci --no-audit --no-fund --silent) ||
        fail "npm ci of the grammar test's packages" "see the output above"
fi

results=$(NODE_PATH="$packages/node_modules" timeout 120 node "$editors/grammar_test.js" "$repo")
echo "$results" | sed '$d'
read -r js_passed js_failed <<<"$(echo "$results" | tail -n 1)"
passed=$((passed + ${js_passed:-0}))
failed=$((failed + ${js_failed:-1}))

manifest=$(cd "$repo/editors/vscode" && node -e '
const fs = require("fs");
const m = JSON.parse(fs.readFileSync("package.json", "utf8"));
const files = [m.main, ...m.contributes.languages.map((l) => l.configuration),
               ...m.contributes.grammars.map((g) => g.path)];
for (const f of files) {
    if (!fs.existsSync(f)) { console.log("missing " + f); process.exit(1); }
    if (f.endsWith(".json")) JSON.parse(fs.readFileSync(f, "utf8"));
}
const lang = m.contributes.languages[0];
if (lang.extensions[0] !== ".mw" || m.contributes.grammars[0].scopeName !== "source.marrow") process.exit(1);
if (!fs.readFileSync(m.main, "utf8").includes("\"lsp\"")) { console.log("no lsp"); process.exit(1); }
console.log("ok");
' 2>&1)
if [[ "$manifest" == ok ]]; then
    passed=$((passed + 1))
else
    fail "the extension's manifest" "$manifest"
fi

report
