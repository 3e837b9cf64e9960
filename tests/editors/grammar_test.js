// Tokenises sample lines and every script of the repository with the editor grammar
// (editors/vscode/syntaxes/marrow.tmLanguage.json), through the same engine the editor uses.
//
//   NODE_PATH=FOLDER/node_modules node grammar_test.js REPOSITORY
"use strict";
const fs = require("fs");
const path = require("path");
const vsctm = require("vscode-textmate");
const oniguruma = require("vscode-oniguruma");

const repo = process.argv[2];
const grammarPath = path.join(repo, "editors/vscode/syntaxes/marrow.tmLanguage.json");
let passed = 0;
let failed = 0;

function fail(name, why) {
    failed++;
    console.log(`FAIL ${name}\n    ${why}`);
}

async function loadGrammar() {
    const wasm = fs.readFileSync(require.resolve("vscode-oniguruma/release/onig.wasm"));
    await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
    const registry = new vsctm.Registry({
        onigLib: Promise.resolve({
            createOnigScanner: (sources) => new oniguruma.OnigScanner(sources),
            createOnigString: (s) => new oniguruma.OnigString(s),
        }),
        loadGrammar: async (scopeName) =>
            scopeName === "source.marrow"
                ? vsctm.parseRawGrammar(fs.readFileSync(grammarPath, "utf8"), grammarPath)
                : null,
    });
    return registry.loadGrammar("source.marrow");
}

// Each token of a text as [text, innermost scope], line by line, the rule stack carried over.
function tokenize(grammar, text) {
    let stack = vsctm.INITIAL;
    const out = [];
    for (const line of text.split("\n")) {
        const result = grammar.tokenizeLine(line, stack);
        for (const t of result.tokens) {
            const piece = line.substring(t.startIndex, t.endIndex);
            out.push([piece, t.scopes[t.scopes.length - 1]]);
        }
        stack = result.ruleStack;
    }
    return out;
}

// The scope of the first token whose text is `piece` (after trimming blanks).
function scopeOf(tokens, piece) {
    const found = tokens.find(([text]) => text.trim() === piece);
    return found ? found[1] : `(no token "${piece}")`;
}

const cases = [
    ["let x = 1  # count", [["let", "keyword.other.marrow"], ["1", "constant.numeric.integer.marrow"],
                           ["count", "comment.line.number-sign.marrow"]]],
    ["def area(w, h) { return w * h }", [["def", "storage.type.function.marrow"],
                                         ["area", "entity.name.function.marrow"],
                                         ["return", "keyword.control.marrow"],
                                         ["*", "keyword.operator.arithmetic.marrow"]]],
    ['print("a # not a comment \\" still")', [["print", "entity.name.function.call.marrow"],
                                             ["\\\"", "constant.character.escape.marrow"],
                                             ["a # not a comment", "string.quoted.double.marrow"]]],
    ["files.read(path)", [["files", "support.class.module.marrow"],
                          ["read", "support.function.module.marrow"]]],
    ["if ok and not done { x += 2.5 } else { y = null }",
     [["if", "keyword.control.marrow"], ["and", "keyword.operator.logical.marrow"],
      ["not", "keyword.operator.logical.marrow"], ["+=", "keyword.operator.assignment.marrow"],
      ["2.5", "constant.numeric.float.marrow"], ["null", "constant.language.marrow"]]],
    ["match v { 1 => a _ => b }", [["match", "keyword.control.marrow"],
                                    ["=>", "keyword.operator.arrow.marrow"]]],
    ["/* one\ntwo */ use m as k", [["two", "comment.block.marrow"], ["use", "keyword.other.marrow"],
                                    ["as", "keyword.other.marrow"]]],
    ["for i in 0..3 { }", [["in", "keyword.control.marrow"], ["..", "keyword.operator.range.marrow"]]],
    ["index = interval", [["index", "variable.other.marrow"], ["interval", "variable.other.marrow"]]],
];

// Every line of every script of the repository tokenises, and a line that begins with '#' (outside
// a string or a block comment) is one comment.
function walk(folder, out) {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
        const full = path.join(folder, entry.name);
        if (entry.isDirectory())
            walk(full, out);
        else if (entry.name.endsWith(".mw"))
            out.push(full);
    }
    return out;
}

(async () => {
    const grammar = await loadGrammar();
    for (const [text, expected] of cases) {
        const tokens = tokenize(grammar, text);
        const wrong = expected.filter(([piece, scope]) => scopeOf(tokens, piece) !== scope)
            .map(([piece, scope]) => `"${piece}": ${scopeOf(tokens, piece)}, wanted ${scope}`);
        if (wrong.length === 0)
            passed++;
        else
            fail(text, wrong.join("; "));
    }
    const scripts = ["examples", "tests/scripts", "fuzz/seeds"].flatMap((f) => walk(path.join(repo, f), []));
    let problems = [];
    for (const script of scripts) {
        const text = fs.readFileSync(script, "utf8");
        let stack = vsctm.INITIAL;
        text.split("\n").forEach((line, i) => {
            const result = grammar.tokenizeLine(line, stack);
            const first = result.tokens.find((t) => line.substring(t.startIndex, t.endIndex).trim() !== "");
            if (/^\s*#/.test(line) && first && !first.scopes.some((s) => s.startsWith("comment")) &&
                !first.scopes.some((s) => s.startsWith("string")))
                problems.push(`${script}:${i + 1}: ${first.scopes.join(" ")}`);
            stack = result.ruleStack;
        });
    }
    if (scripts.length > 50 && problems.length === 0)
        passed++;
    else
        fail("every script of the repository", `${scripts.length} scripts; ${problems.slice(0, 5).join("; ")}`);
    console.log(`${passed} ${failed}`);
})().catch((e) => {
    console.log(`FAIL the grammar could not be loaded\n    ${e}`);
    console.log("0 1");
});
