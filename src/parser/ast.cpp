// Debug text forms of the tree. A variant without fields prints its name, one with a single
// unnamed field Name(field), one with named fields Name { a: x, b: y }; lists print [a, b],
// optionals None or Some(x), pairs (a, b), texts quoted. Everything is appended to one string.
#include "parser/ast.hpp"

#include "support/number_text.hpp"

#include <charconv>

namespace marrow::ast {

namespace {

// Builds the debug text of a syntax tree by walking it depth first and appending to one string.
// Each debug_text overload makes an empty string, runs a temporary writer on it and returns the
// string. The entry points expr and stmt go through visit, which picks the write overload for the
// node's own kind, and those overloads call back into expr and stmts for their children. Nodes
// with named fields are written as open, first value, then field and value for each further one,
// then close; nothing checks that order, so a skipped call yields unbalanced text.
class DebugWriter {
  public:
    explicit DebugWriter(std::string& out) : out_(out) {}

    // The lambda is generic, so overload resolution on the node's own type chooses the write; a
    // kind added to visit without a matching write fails to compile.
    void expr(const Expr& e) {
        visit([this](const auto& node) { write(node); }, e);
    }
    void stmt(const Stmt& s) {
        visit([this](const auto& node) { write(node); }, s);
    }

    void pattern(const Pattern& p) {
        if (!p.value) {
            out_ += "Wildcard";
            return;
        }
        out_ += "Value(";
        expr(*p.value);
        out_ += ')';
    }

    // An arm has no kind of its own and prints as a pair, for example (Wildcard, [Break]).
    void arm(const MatchArm& a) {
        out_ += '(';
        pattern(a.pattern);
        out_ += ", ";
        stmts(a.body);
        out_ += ')';
    }

    void stmts(const List<Stmt>& list) {
        list_of(list, [this](const Stmt& s) { stmt(s); });
    }

  private:
    // Needs only size() and operator[], so it serves both List, which yields nodes, and std::span.
    // An empty list gives [].
    template <class Items, class WriteItem> void list_of(const Items& items, WriteItem write_item) {
        out_ += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                out_ += ", ";
            write_item(items[i]);
        }
        out_ += ']';
    }

    void text(std::string_view t) { out_ += quoted_text(t); }
    void name(Symbol s) { text(symbol_name(s)); }
    void integer(std::int64_t n) {
        char buffer[24];
        // The longest 64-bit value, -9223372036854775808, has 20 characters, so 24 bytes always
        // suffice and the error code needs no check. to_chars writes no terminating null, hence
        // the append up to result.ptr.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
        out_.append(buffer, result.ptr);
    }
    void op(TokenKind kind) { out_ += kind_name(kind); }
    void exprs(const List<Expr>& list) {
        list_of(list, [this](const Expr& e) { expr(e); });
    }
    void names(std::span<const Symbol> list) {
        list_of(list, [this](Symbol s) { name(s); });
    }
    void texts(std::span<const std::string_view> list) {
        list_of(list, [this](std::string_view t) { text(t); });
    }

    // Opens "Name { first: " or continues with ", name: ".
    void open(std::string_view variant, std::string_view field) {
        out_ += variant;
        out_ += " { ";
        out_ += field;
        out_ += ": ";
    }
    void field(std::string_view field) {
        // The comma comes first, so this must follow a value that is already written, and close
        // never has a trailing comma to remove.
        out_ += ", ";
        out_ += field;
        out_ += ": ";
    }
    void close() { out_ += " }"; }

    void write(const Number& n) {
        out_ += "Number(";
        integer(n.value);
        out_ += ')';
    }
    void write(const Float& f) {
        out_ += "Float(";
        out_ += float_debug_text(f.value);
        out_ += ')';
    }
    void write(const String& s) {
        out_ += "String(";
        text(s.value);
        out_ += ')';
    }
    void write(const Boolean& b) { out_ += b.value ? "Boolean(true)" : "Boolean(false)"; }
    void write(const Identifier& id) {
        out_ += "Identifier(";
        name(id.name);
        out_ += ')';
    }
    // A chain of operators is a left-deep tree as long as the chain: its left spine is followed in
    // a loop, so only brackets and prefix operators (bounded by the parser) cost recursion.
    void write(const BinaryOp& e) {
        // Runs from the outermost operator down to the innermost one on the left. It starts with e
        // itself, so back() is always valid.
        std::vector<const BinaryOp*> spine{&e};
        while (const auto* left = get_if<BinaryOp>(*spine.back()->left))
            spine.push_back(left);
        // Each node's text begins with its left operand, so all the heads come before the first
        // operand. For a - b + c the spine is [+, -] and two heads are written, then a.
        for (std::size_t i = 0; i < spine.size(); ++i)
            open("BinaryOp", "left");
        expr(*spine.back()->left);
        // Closes the nodes from the innermost outwards: for a - b + c, first the minus with b,
        // then the plus with c. Going forwards would pair operators with the wrong right operands.
        for (auto node = spine.rbegin(); node != spine.rend(); ++node) {
            field("op");
            op((*node)->op);
            field("right");
            expr(*(*node)->right);
            close();
        }
    }
    void write(const UnaryOp& e) {
        open("UnaryOp", "op");
        op(e.op);
        field("operand");
        expr(*e.operand);
        close();
    }
    void write(const Call& e) {
        open("Call", "name");
        // The name already holds the full dotted form, so module and member are left out of the
        // text.
        name(e.name);
        field("args");
        exprs(e.args);
        close();
    }
    void write(const Array& e) {
        out_ += "Array(";
        exprs(e.items);
        out_ += ')';
    }
    void write(const Dict& e) {
        out_ += "Dict([";
        for (std::size_t i = 0; i < e.entries.size(); ++i) {
            out_ += i > 0 ? ", (" : "(";
            // Keys are plain texts, not expression nodes, so a key prints quoted without
            // String(...) around it. Duplicate keys all appear, in source order.
            text(e.entries[i].first);
            out_ += ", ";
            expr(*e.entries[i].second);
            out_ += ')';
        }
        out_ += "])";
    }
    void write(const Index& e) {
        open("Index", "object");
        expr(*e.object);
        field("index");
        expr(*e.index);
        close();
    }
    void write(const Range& e) {
        open("Range", "start");
        expr(*e.start);
        field("end");
        expr(*e.end);
        close();
    }

    void write(const Let& s) {
        open("Let", "name");
        name(s.name);
        field("value");
        expr(s.value);
        close();
    }
    void write(const Assign& s) {
        open("Assign", "name");
        name(s.name);
        field("value");
        expr(s.value);
        close();
    }
    void write(const CompoundAssign& s) {
        open("CompoundAssign", "name");
        name(s.name);
        // The text puts name before op, although the struct stores op first; the order of these
        // calls alone decides the output.
        field("op");
        op(s.op);
        field("value");
        expr(s.value);
        close();
    }
    void write(const Function& s) {
        open("Function", "name");
        name(s.name);
        // The tree pointer is not printed, and neither is any node's token index, so equal code at
        // different places in a source gives equal text.
        field("params");
        names(s.params);
        field("body");
        stmts(s.body);
        close();
    }
    void write(const If& s) {
        open("If", "condition");
        expr(s.condition);
        field("then_body");
        stmts(s.then_body);
        field("else_body");
        // A missing else prints None, while an else with an empty body prints Some([]).
        if (s.else_body) {
            out_ += "Some(";
            stmts(*s.else_body);
            out_ += ')';
        } else {
            out_ += "None";
        }
        close();
    }
    void write(const While& s) {
        open("While", "condition");
        expr(s.condition);
        field("body");
        stmts(s.body);
        close();
    }
    void write(const For& s) {
        open("For", "var");
        name(s.var);
        field("iter");
        expr(s.iter);
        field("body");
        stmts(s.body);
        close();
    }
    void write(const Match& s) {
        open("Match", "expr");
        expr(s.expr);
        field("arms");
        list_of(s.arms, [this](const MatchArm& a) { arm(a); });
        close();
    }
    void write(const Try& s) {
        // The body is printed before catch_var, unlike the order of the struct's fields.
        open("Try", "body");
        stmts(s.body);
        field("catch_var");
        name(s.catch_var);
        field("catch_body");
        stmts(s.catch_body);
        close();
    }
    void write(const Return& s) {
        // The value is a pointer, where null stands for a bare return; it is printed in the same
        // None or Some form as a real optional.
        if (!s.value) {
            out_ += "Return(None)";
            return;
        }
        out_ += "Return(Some(";
        expr(*s.value);
        out_ += "))";
    }
    void write(const Break&) { out_ += "Break"; }
    void write(const Continue&) { out_ += "Continue"; }
    void write(const Global& s) {
        out_ += "Global(";
        name(s.name);
        out_ += ')';
    }
    void write(const Use& s) {
        open("Use", "module");
        text(s.module);
        field("alias");
        if (s.alias) {
            out_ += "Some(";
            text(*s.alias);
            out_ += ')';
        } else {
            out_ += "None";
        }
        field("items");
        // None means the statement has no item list at all; a list that is present but empty would
        // print Some([]).
        if (s.items) {
            out_ += "Some(";
            texts(*s.items);
            out_ += ')';
        } else {
            out_ += "None";
        }
        close();
    }
    void write(const ExprStmt& s) {
        // Prints Expr, the name of the kind in StmtKind, not the struct's name.
        out_ += "Expr(";
        expr(s.expr);
        out_ += ')';
    }

    // Refers to the caller's string, which must outlive the writer.
    std::string& out_;
};

} // namespace

std::string debug_text(const Expr& expr) {
    std::string out;
    DebugWriter(out).expr(expr);
    return out;
}

std::string debug_text(const Stmt& stmt) {
    std::string out;
    DebugWriter(out).stmt(stmt);
    return out;
}

std::string debug_text(const Pattern& pattern) {
    std::string out;
    DebugWriter(out).pattern(pattern);
    return out;
}

std::string debug_text(const MatchArm& arm) {
    std::string out;
    DebugWriter(out).arm(arm);
    return out;
}

std::string debug_text(const List<Stmt>& stmts) {
    std::string out;
    DebugWriter(out).stmts(stmts);
    return out;
}

} // namespace marrow::ast
