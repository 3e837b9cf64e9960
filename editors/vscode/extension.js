// Starts `marrow lsp` for .mw files; the executable comes from the marrow.path setting.
const vscode = require("vscode");
const { LanguageClient } = require("vscode-languageclient/node");

let client;

function activate(context) {
    const command = vscode.workspace.getConfiguration("marrow").get("path", "marrow");
    const server = { command, args: ["lsp"] };
    client = new LanguageClient(
        "marrow",
        "Marrow",
        { run: server, debug: server },
        { documentSelector: [{ scheme: "file", language: "marrow" }] }
    );
    context.subscriptions.push({ dispose: () => client && client.stop() });
    return client.start();
}

function deactivate() {
    return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
