// Values: factories, payload destruction, and the text, debug and truth forms; the dictionary's
// index is in dict_data.cpp. Arrays and dicts can nest as deep as a script likes (`a = [a]` in a
// loop), so nothing here recurses over the nesting: destruction defers nested payloads to a
// worklist and rendering keeps its own stack.
#include "interpreter/value.hpp"

#include "parser/ast.hpp"
#include "support/memory_budget.hpp"
#include "support/number_text.hpp"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <random>

namespace marrow {
namespace {

// Under AddressSanitizer payloads go straight to malloc, which checks every use after a free.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool keep_payload_memory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool keep_payload_memory = false;
#else
constexpr bool keep_payload_memory = true;
#endif
#else
constexpr bool keep_payload_memory = true;
#endif

// Payload memory by size class. Blocks are cut in turn from chunks taken from operator new (which
// counts them against the memory budget), and a freed block goes on its class's list for the next
// payload of that size: a payload costs a few instructions, not a malloc, and what a class holds
// is at most the most it ever held at once.
class PayloadMemory {
  public:
    static constexpr std::size_t classes = 16;

    // Class c holds blocks of 16 (c + 1) bytes: sizes 16 c + 1 to 16 (c + 1), and class 0 also
    // the empty size.
    static std::size_t class_of(std::size_t size) { return (size + 15) / 16 - (size != 0); }

    void* take(std::size_t c) {
        Block* block = free_[c];
        if (block == nullptr) [[unlikely]]
            return cut(c);
        free_[c] = block->next;
        return block;
    }
    void give(void* memory, std::size_t c) noexcept { free_[c] = new (memory) Block{free_[c]}; }

  private:
    struct Block {
        Block* next;
    };
    static constexpr std::size_t chunk_bytes = 64 * 1024;

    [[gnu::noinline]] void* cut(std::size_t c) {
        const std::size_t bytes = 16 * (c + 1);
        if (static_cast<std::size_t>(end_ - next_) < bytes) {
            next_ = static_cast<char*>(::operator new(chunk_bytes)); // the rest of the old one
            end_ = next_ + chunk_bytes;                              // is left unused
        }
        void* block = next_;
        next_ += bytes;
        return block;
    }

    Block* free_[classes] = {};
    char* next_ = nullptr; // the unused part of the newest chunk
    char* end_ = nullptr;
};

constinit PayloadMemory payload_memory;

} // namespace

namespace {

// The slow paths apart, so that the fast ones save no registers.
[[gnu::noinline]] void* take_large(std::size_t bytes) {
    return ::operator new(bytes);
}
[[gnu::noinline]] void give_large(void* memory, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__cpp_sized_deallocation)
    ::operator delete(memory, bytes);
#else
    ::operator delete(memory); // clang's default
#endif
}

} // namespace

void* take_payload_memory(std::size_t bytes) {
    const std::size_t c = PayloadMemory::class_of(bytes);
    if (!keep_payload_memory || c >= PayloadMemory::classes) [[unlikely]]
        return take_large(bytes);
    return payload_memory.take(c);
}

void give_payload_memory(void* memory, std::size_t bytes) noexcept {
    const std::size_t c = PayloadMemory::class_of(bytes);
    if (!keep_payload_memory || c >= PayloadMemory::classes) [[unlikely]] {
        give_large(memory, bytes);
        return;
    }
    payload_memory.give(memory, c);
}

// Element lists: a block past the payload classes comes from malloc and is charged to the budget
// here, so that it can grow through realloc.
namespace {

bool in_payload_class(std::size_t bytes) {
    return keep_payload_memory && PayloadMemory::class_of(bytes) < PayloadMemory::classes;
}

[[gnu::noinline]] void* take_items_block(std::size_t bytes) {
    if (!charge_memory(bytes))
        throw std::bad_alloc();
    void* memory = std::malloc(bytes);
    if (memory == nullptr) {
        refund_memory(bytes);
        throw std::bad_alloc();
    }
    return memory;
}

[[gnu::noinline]] void give_items_block(void* memory, std::size_t bytes) noexcept {
    refund_memory(bytes);
    std::free(memory);
}

} // namespace

void* take_items_memory(std::size_t bytes) {
    if (in_payload_class(bytes))
        return payload_memory.take(PayloadMemory::class_of(bytes));
    return take_items_block(bytes);
}

void give_items_memory(void* memory, std::size_t bytes) noexcept {
    if (in_payload_class(bytes))
        return payload_memory.give(memory, PayloadMemory::class_of(bytes));
    give_items_block(memory, bytes);
}

void* grow_items_memory(void* memory, std::size_t old_bytes, std::size_t new_bytes,
                        std::size_t kept) {
    if (in_payload_class(old_bytes) || in_payload_class(new_bytes)) {
        void* moved = take_items_memory(new_bytes);
        std::memcpy(moved, memory, kept);
        give_items_memory(memory, old_bytes);
        return moved;
    }
    if (new_bytes > old_bytes && !charge_memory(new_bytes - old_bytes))
        throw std::bad_alloc();
    void* moved = std::realloc(memory, new_bytes);
    if (moved == nullptr) {
        if (new_bytes > old_bytes)
            refund_memory(new_bytes - old_bytes);
        throw std::bad_alloc();
    }
    if (new_bytes < old_bytes)
        refund_memory(old_bytes - new_bytes);
    return moved;
}

void* HeapObject::operator new(std::size_t size) {
    return take_payload_memory(size);
}

void HeapObject::operator delete(void* memory, std::size_t size) noexcept {
    give_payload_memory(memory, size);
}

namespace {

// Made on first use and never freed: values holding them may outlive any static destructor.
struct SharedStrings {
    // Far above any number of holders memory allows (each holder is a 16-byte Value), and far
    // below the wrap of the 32-bit count.
    static constexpr std::uint32_t count = std::uint32_t{1} << 31;
    StringObj* empty;
    std::array<StringObj*, 256> bytes;

    SharedStrings() : empty(make("")) {
        for (std::size_t b = 0; b < bytes.size(); ++b)
            bytes[b] = make(std::string(1, static_cast<char>(b)));
    }
    static StringObj* make(std::string text) {
        auto* object = new StringObj;
        object->refs = count;
        object->text = std::move(text);
        return object;
    }
};

const SharedStrings& shared_strings() {
    static const SharedStrings* strings = new SharedStrings;
    return *strings;
}

} // namespace

Value Value::shared_string(unsigned char byte) noexcept {
    HeapObject* object = shared_strings().bytes[byte];
    ++object->refs;
    return Value(ValueKind::String, {.obj = object});
}

Value Value::shared_empty_string() noexcept {
    HeapObject* object = shared_strings().empty;
    ++object->refs;
    return Value(ValueKind::String, {.obj = object});
}

Value Value::dict(DictData data) {
    auto* object = new DictObj;
    object->data = std::move(data);
    return Value(ValueKind::Dict, {.obj = object});
}

Value Value::function(FunctionData data) {
    auto* object = new FunctionObj;
    object->data = std::move(data);
    return Value(ValueKind::Function, {.obj = object});
}

Value Value::rect(Rect r) {
    auto* object = new RectObj;
    object->rect = r;
    return Value(ValueKind::Rect, {.obj = object});
}

Value Value::circle(Circle c) {
    auto* object = new CircleObj;
    object->circle = c;
    return Value(ValueKind::Circle, {.obj = object});
}

Value Value::triangle(Triangle t) {
    auto* object = new TriangleObj;
    object->triangle = t;
    return Value(ValueKind::Triangle, {.obj = object});
}

Value Value::error(std::string message) {
    auto* object = new ErrorObj;
    object->message = std::move(message);
    return Value(ValueKind::Error, {.obj = object});
}

// ---------------------------------------------------------------------------------------------
// Destruction

namespace {

struct Doomed {
    HeapObject* object;
    ValueKind kind;
};

// The worklist of the outermost destroy_payload() on this thread while it runs, else null.
thread_local std::vector<Doomed>* doomed_containers = nullptr;

void free_payload(HeapObject* object, ValueKind kind) noexcept {
    switch (kind) {
    case ValueKind::String:
        delete static_cast<StringObj*>(object);
        return;
    case ValueKind::Array:
        delete static_cast<ArrayObj*>(object);
        return;
    case ValueKind::Dict:
        delete static_cast<DictObj*>(object);
        return;
    case ValueKind::Function:
        delete static_cast<FunctionObj*>(object);
        return;
    case ValueKind::Rect:
        delete static_cast<RectObj*>(object);
        return;
    case ValueKind::Circle:
        delete static_cast<CircleObj*>(object);
        return;
    case ValueKind::Triangle:
        delete static_cast<TriangleObj*>(object);
        return;
    case ValueKind::Error:
        delete static_cast<ErrorObj*>(object);
        return;
    default:
        assert(false && "not a heap kind");
    }
}

} // namespace

void destroy_payload(HeapObject* object, ValueKind kind) noexcept {
    if (kind != ValueKind::Array && kind != ValueKind::Dict) {
        free_payload(object, kind); // holds no values: nothing nested to free
        return;
    }
    // A container freed while another is being freed is one of its elements: queue it instead
    // of descending, so the stack stays flat however deep the nesting.
    if (doomed_containers != nullptr) {
        doomed_containers->push_back({object, kind});
        return;
    }
    const MemoryBudgetExemption freeing_never_fails;
    std::vector<Doomed> worklist;
    doomed_containers = &worklist;
    free_payload(object, kind);
    while (!worklist.empty()) {
        Doomed next = worklist.back();
        worklist.pop_back();
        free_payload(next.object, next.kind);
    }
    doomed_containers = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Type names and truth

std::string_view type_name(ValueKind kind) {
    static constexpr std::string_view names[] = {
        "number",           "float", "string", "boolean", "array",    "dict", "function",
        "builtin function", "rect",  "color",  "circle",  "triangle", "null", "error",
    };
    return names[static_cast<std::size_t>(kind)];
}

std::string_view type_name(const Value& value) {
    return type_name(value.kind());
}

bool is_truthy(const Value& value) {
    switch (value.kind()) {
    case ValueKind::Number:
        return value.as_number() != 0;
    case ValueKind::Float:
        return value.as_float() != 0.0; // -0.0 is false, NaN true
    case ValueKind::Boolean:
        return value.as_bool();
    case ValueKind::Null:
    case ValueKind::Error:
        return false;
    default:
        return true;
    }
}

// ---------------------------------------------------------------------------------------------
// Text and debug forms
//
// Both forms render arrays and dicts alike: an opening text, the elements (dict entries with
// their key) joined by ", ", a closing text. render() walks the nesting with an explicit stack,
// appending everything to one string; a Style supplies the pieces that differ.

namespace {

void append_integer(std::string& out, std::int64_t n) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, result.ptr);
}

struct PlainStyle {
    static constexpr std::string_view array_open = "[", array_close = "]";
    static constexpr std::string_view dict_open = "{", dict_close = "}";

    static void key(std::string& out, const std::string& key) {
        out += key;
        out += ": ";
    }

    static void scalar(std::string& out, const Value& value) {
        auto to = std::back_inserter(out);
        switch (value.kind()) {
        case ValueKind::Number:
            append_integer(out, value.as_number());
            return;
        case ValueKind::Float:
            out += float_plain_text(value.as_float());
            return;
        case ValueKind::String:
            out += value.as_string();
            return;
        case ValueKind::Boolean:
            out += value.as_bool() ? "true" : "false";
            return;
        case ValueKind::Function:
            out += "<function>";
            return;
        case ValueKind::BuiltinFunction:
            fmt::format_to(to, "<builtin: {}>", symbol_name(value.builtin_name()));
            return;
        case ValueKind::Rect: {
            const Rect& r = value.as_rect();
            fmt::format_to(to, "Rect({}, {}, {}, {})", r.x, r.y, r.w, r.h);
            return;
        }
        case ValueKind::Color: {
            Color c = value.as_color();
            fmt::format_to(to, "Color({}, {}, {})", unsigned{c.r}, unsigned{c.g}, unsigned{c.b});
            return;
        }
        case ValueKind::Circle: {
            const Circle& c = value.as_circle();
            fmt::format_to(to, "Circle({}, {}, {})", c.x, c.y, c.radius);
            return;
        }
        case ValueKind::Triangle: {
            const Triangle& t = value.as_triangle();
            fmt::format_to(to, "Triangle({}, {}, {}, {}, {}, {})", t.x1, t.y1, t.x2, t.y2, t.x3,
                           t.y3);
            return;
        }
        case ValueKind::Null:
            out += "null";
            return;
        case ValueKind::Error:
            out += "Error: ";
            out += value.error_message();
            return;
        case ValueKind::Array:
        case ValueKind::Dict:
            assert(false && "containers are rendered by render()");
            return;
        }
    }
};

void append_function_debug(std::string& out, const FunctionData& function) {
    out += "Function { params: [";
    if (function.definition) {
        bool first = true;
        for (Symbol param : function.definition->params) {
            if (!first)
                out += ", ";
            first = false;
            out += quoted_text(symbol_name(param));
        }
    }
    out += "], body: ";
    out += function.definition ? ast::debug_text(function.definition->body) : "[]";
    out += " }";
}

struct DebugStyle {
    static constexpr std::string_view array_open = "Array([", array_close = "])";
    static constexpr std::string_view dict_open = "Dict({", dict_close = "})";

    static void key(std::string& out, const std::string& key) {
        out += quoted_text(key);
        out += ": ";
    }

    static void scalar(std::string& out, const Value& value) {
        auto to = std::back_inserter(out);
        switch (value.kind()) {
        case ValueKind::Number:
            out += "Number(";
            append_integer(out, value.as_number());
            out += ')';
            return;
        case ValueKind::Float:
            fmt::format_to(to, "Float({})", float_debug_text(value.as_float()));
            return;
        case ValueKind::String:
            fmt::format_to(to, "String({})", quoted_text(value.as_string()));
            return;
        case ValueKind::Boolean:
            out += value.as_bool() ? "Boolean(true)" : "Boolean(false)";
            return;
        case ValueKind::Function:
            append_function_debug(out, value.as_function());
            return;
        case ValueKind::BuiltinFunction:
            fmt::format_to(to, "BuiltinFunction {{ name: {} }}",
                           quoted_text(symbol_name(value.builtin_name())));
            return;
        case ValueKind::Rect: {
            const Rect& r = value.as_rect();
            fmt::format_to(to, "Rect {{ x: {}, y: {}, w: {}, h: {} }}", r.x, r.y, r.w, r.h);
            return;
        }
        case ValueKind::Color: {
            Color c = value.as_color();
            fmt::format_to(to, "Color {{ r: {}, g: {}, b: {} }}", unsigned{c.r}, unsigned{c.g},
                           unsigned{c.b});
            return;
        }
        case ValueKind::Circle: {
            const Circle& c = value.as_circle();
            fmt::format_to(to, "Circle {{ x: {}, y: {}, radius: {} }}", c.x, c.y, c.radius);
            return;
        }
        case ValueKind::Triangle: {
            const Triangle& t = value.as_triangle();
            fmt::format_to(to, "Triangle {{ x1: {}, y1: {}, x2: {}, y2: {}, x3: {}, y3: {} }}",
                           t.x1, t.y1, t.x2, t.y2, t.x3, t.y3);
            return;
        }
        case ValueKind::Null:
            out += "Null";
            return;
        case ValueKind::Error:
            fmt::format_to(to, "Error({})", quoted_text(value.error_message()));
            return;
        case ValueKind::Array:
        case ValueKind::Dict:
            assert(false && "containers are rendered by render()");
            return;
        }
    }
};

// What a script would write for the value: strings and keys quoted with escapes, floats with a
// fraction so they read back as floats; what has no literal (functions, shapes, errors) keeps
// its print form.
struct CodeStyle {
    static constexpr std::string_view array_open = "[", array_close = "]";
    static constexpr std::string_view dict_open = "{", dict_close = "}";

    static void key(std::string& out, const std::string& key) {
        out += quoted_text(key);
        out += ": ";
    }

    static void scalar(std::string& out, const Value& value) {
        switch (value.kind()) {
        case ValueKind::Float:
            out += float_code_text(value.as_float());
            return;
        case ValueKind::String:
            out += quoted_text(value.as_string());
            return;
        default:
            PlainStyle::scalar(out, value);
            return;
        }
    }

    // The lexer has no exponent form, so large and small magnitudes are written out in full.
    static std::string float_code_text(double f) {
        std::string text = float_debug_text(f);
        if (text.find('e') == std::string::npos)
            return text;
        text = float_plain_text(f);
        if (text.find('.') == std::string::npos)
            text += ".0";
        return text;
    }
};

// A container being rendered: exactly one of array and dict is set.
struct Open {
    const ArrayItems* array;
    const DictData* dict;
    std::size_t next; // the element to render next
};

template <class Style> void render(std::string& out, const Value& root) {
    std::vector<Open> stack;
    // Renders a scalar whole, or opens a container and leaves its elements to the loop.
    auto begin = [&](const Value& value) {
        if (value.is(ValueKind::Array)) {
            out += Style::array_open;
            stack.push_back({&value.as_array(), nullptr, 0});
        } else if (value.is(ValueKind::Dict)) {
            out += Style::dict_open;
            stack.push_back({nullptr, &value.as_dict(), 0});
        } else {
            Style::scalar(out, value);
        }
    };
    begin(root);
    while (!stack.empty()) {
        Open& top = stack.back();
        std::size_t size = top.array != nullptr ? top.array->size() : top.dict->size();
        if (top.next == size) {
            out += top.array != nullptr ? Style::array_close : Style::dict_close;
            stack.pop_back();
            continue;
        }
        if (top.next > 0)
            out += ", ";
        std::size_t at = top.next++;
        if (top.array != nullptr) {
            begin((*top.array)[at]); // may grow the stack: top is not used after this
        } else {
            const auto& [key, value] = top.dict->entries[at];
            Style::key(out, key);
            begin(value);
        }
    }
}

} // namespace

void append_text(std::string& out, const Value& value) {
    render<PlainStyle>(out, value);
}

std::string to_text(const Value& value) {
    if (value.is(ValueKind::String))
        return value.as_string();
    std::string out;
    render<PlainStyle>(out, value);
    return out;
}

std::string debug_text(const Value& value) {
    std::string out;
    render<DebugStyle>(out, value);
    return out;
}

std::string code_text(const Value& value) {
    std::string out;
    render<CodeStyle>(out, value);
    return out;
}

} // namespace marrow
