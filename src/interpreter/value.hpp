// The runtime value: a 16-byte tagged union. Numbers, floats, booleans, colours, builtin names and
// null sit inline; strings, arrays, dicts, functions, the larger shapes and error messages live in
// reference-counted payloads.
//
// The language has value semantics: every read is a copy and nothing is shared. Copying a Value
// only bumps the payload's count, and every writer goes through *_for_write(), which first takes
// a private copy of a payload that someone else also holds. Scripts therefore cannot tell sharing
// from copying, while `a = push(a, x)` and `s += "x"` stay O(1) when the old value is unshared.
// The counts are not atomic: values never cross threads.
#pragma once

#include "interpreter/shape_values.hpp"
#include "support/symbol.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marrow {

namespace ast {
struct Function;
}
namespace code {
struct Function;
}

// Same order as the type-name table.
enum class ValueKind : std::uint8_t {
    Number,
    Float,
    String,
    Boolean,
    Array,
    Dict,
    Function,
    BuiltinFunction,
    Rect,
    Color,
    Circle,
    Triangle,
    Null,
    Error,
};

// One bit per kind, for sets of kinds tested with one mask.
constexpr std::uint32_t kind_bit(ValueKind kind) {
    return 1u << static_cast<unsigned>(kind);
}

// The head of every payload. A copy of a payload starts with its own count of one.
struct HeapObject {
    std::uint32_t refs = 1;

    HeapObject() = default;
    HeapObject(const HeapObject&) noexcept {}
    HeapObject& operator=(const HeapObject&) noexcept { return *this; }
    ~HeapObject() = default;

    // Payloads are made and dropped by the million: the memory of small ones is kept on a list
    // for the next one of the same size instead of going back to malloc. Every payload is
    // deleted as its own type, so the size is the one it was made with.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size) noexcept;
};

// The memory of small payloads and of short element lists: blocks up to a few hundred bytes come
// from lists kept per size (a few instructions, where malloc takes some fifty), larger ones from
// operator new. Values belong to one thread at a time, the script's, so the lists need no lock.
void* take_payload_memory(std::size_t bytes);
void give_payload_memory(void* memory, std::size_t bytes) noexcept;

// The allocator of the element lists of arrays and dicts.
template <class T> struct PayloadAllocator {
    using value_type = T;
    PayloadAllocator() noexcept = default;
    template <class U> PayloadAllocator(const PayloadAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(take_payload_memory(count * sizeof(T)));
    }
    void deallocate(T* memory, std::size_t count) noexcept {
        give_payload_memory(memory, count * sizeof(T));
    }
    friend bool operator==(const PayloadAllocator&, const PayloadAllocator&) noexcept {
        return true;
    }
};

class Value;
struct DictData;
// The elements of an array (array_items.hpp).
class ArrayItems;
// A user function: its def statement and its compiled body, each holding what it lives in.
struct FunctionData {
    std::shared_ptr<const ast::Function> definition;
    std::shared_ptr<const code::Function> code = nullptr;
    // The exports of the script module that defined the function (null: none). A name the
    // scopes and globals of the caller lack is looked up there while the function runs; the
    // importing interpreter keeps them alive.
    const std::vector<std::pair<Symbol, Value>>* home = nullptr;
};

// Frees a payload whose count reached zero; nested payloads are freed without recursion, so
// dropping an array nested millions of levels deep needs no stack.
void destroy_payload(HeapObject* object, ValueKind kind) noexcept;

class Value {
  public:
    Value() noexcept : kind_(ValueKind::Null), data_{0} {}
    [[gnu::always_inline]] Value(const Value& other) noexcept
        : kind_(other.kind_), data_(other.data_) {
        if (is_heap())
            ++data_.obj->refs;
    }
    Value(Value&& other) noexcept : kind_(other.kind_), data_(other.data_) {
        other.kind_ = ValueKind::Null;
    }
    Value& operator=(const Value& other) noexcept {
        Value copy(other);
        swap(copy);
        return *this;
    }
    // Takes other's payload before letting go of the old one, which may hold `other`. The old
    // one is let go last, so that nothing else is left to do after a call that frees it.
    [[gnu::always_inline]] Value& operator=(Value&& other) noexcept {
        if (this == &other) [[unlikely]]
            return *this;
        const ValueKind old_kind = kind_;
        const Data old_data = data_;
        kind_ = other.kind_;
        data_ = other.data_;
        other.kind_ = ValueKind::Null;
        release(old_kind, old_data);
        return *this;
    }
    [[gnu::always_inline]] ~Value() { release(); }

    static Value number(std::int64_t n) noexcept;
    static Value float_(double x) noexcept;
    static Value boolean(bool b) noexcept;
    static Value null() noexcept { return Value(); }
    static Value string(std::string text);
    static Value array(ArrayItems items);
    static Value dict(DictData data);
    static Value function(FunctionData data);
    static Value builtin(Symbol full_name) noexcept;
    static Value rect(Rect r);
    static Value color(Color c) noexcept;
    static Value circle(Circle c);
    static Value triangle(Triangle t);
    static Value error(std::string message);

    ValueKind kind() const { return kind_; }
    bool is(ValueKind k) const { return kind_ == k; }
    bool is_error() const { return kind_ == ValueKind::Error; }
    bool is_null() const { return kind_ == ValueKind::Null; }

    // Readers; each expects the matching kind (the payload readers assert it).
    std::int64_t as_number() const { return data_.i; }
    double as_float() const { return data_.f; }
    bool as_bool() const { return data_.b; }
    Symbol builtin_name() const { return data_.sym; }
    Color as_color() const { return data_.color; }
    const std::string& as_string() const;
    const ArrayItems& as_array() const;
    const DictData& as_dict() const;
    const FunctionData& as_function() const;
    const Rect& as_rect() const;
    const Circle& as_circle() const;
    const Triangle& as_triangle() const;
    const std::string& error_message() const;

    // Writers: the payload is copied first unless this value is its only holder.
    std::string& string_for_write();
    ArrayItems& array_for_write();
    DictData& dict_for_write();

    bool has_payload() const { return is_heap(); }
    // Overwrites a value that holds no payload with one that holds none either: nothing to let
    // go of.
    [[gnu::always_inline]] void assign_plain(Value plain) noexcept {
        kind_ = plain.kind_;
        data_ = plain.data_;
    }
    // True when both hold the same payload (cheap test before handing a payload over).
    bool shares_payload_with(const Value& other) const {
        return is_heap() && kind_ == other.kind_ && data_.obj == other.data_.obj;
    }
    // True when this value is the only holder of its payload (always true inline), so a writer
    // will not copy.
    bool is_unshared() const { return !is_heap() || data_.obj->refs == 1; }

    // A value's bytes, to lend it to another place and take it back with nothing in between
    // that can drop either place: no count changes, no destructor.
    struct Bits {
        ValueKind kind;
        std::uint64_t data;
    };
    Bits bits() const { return {kind_, std::bit_cast<std::uint64_t>(data_)}; }
    // Overwrites this value's bytes without letting go of what it held.
    void set_bits(Bits b) noexcept {
        kind_ = b.kind;
        data_ = std::bit_cast<Data>(b.data);
    }

    void swap(Value& other) noexcept {
        std::swap(kind_, other.kind_);
        std::swap(data_, other.data_);
    }

  private:
    // A named union, so copying it copies its bytes whichever member is active.
    union Data {
        std::int64_t i;
        double f;
        bool b;
        Symbol sym;
        Color color;
        HeapObject* obj;
    };
    static constexpr std::uint32_t heap_kinds =
        kind_bit(ValueKind::String) | kind_bit(ValueKind::Array) | kind_bit(ValueKind::Dict) |
        kind_bit(ValueKind::Function) | kind_bit(ValueKind::Rect) | kind_bit(ValueKind::Circle) |
        kind_bit(ValueKind::Triangle) | kind_bit(ValueKind::Error);

    Value(ValueKind kind, Data data) noexcept : kind_(kind), data_(data) {}
    static bool is_heap(ValueKind kind) { return (heap_kinds >> static_cast<unsigned>(kind)) & 1u; }
    bool is_heap() const { return is_heap(kind_); }
    // Inlined everywhere: a Value dies at the end of almost every expression.
    [[gnu::always_inline]] void release() noexcept { release(kind_, data_); }
    [[gnu::always_inline]] static void release(ValueKind kind, Data data) noexcept {
        if (is_heap(kind) && --data.obj->refs == 0)
            destroy_payload(data.obj, kind);
    }
    // The empty string and the 256 strings of one byte are made once and shared by every value
    // that holds one (their counts start too high ever to reach zero, so writers copy them):
    // splitting a text into characters costs a Value per character, not a payload each.
    static Value shared_string(unsigned char byte) noexcept;
    static Value shared_empty_string() noexcept;
    template <class Obj> const Obj& payload() const;
    template <class Obj> Obj& unique_payload();
    template <class Obj> void copy_payload(); // unique_payload's rare path, out of line

    ValueKind kind_;
    Data data_;
};

static_assert(sizeof(Value) == 16, "Value is copied everywhere; keep it two words");

// A dictionary: entries keep the place of their first insertion; the key index hashes with a
// per-process random seed. Read `entries` freely and change their values in place, but add keys
// only through set(): the index covers the entries that set() added.
struct DictData {
    std::vector<std::pair<std::string, Value>, PayloadAllocator<std::pair<std::string, Value>>>
        entries;

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // find() that looks at position `hint` first and leaves the key's position there: a lookup
    // that runs again and again on dicts of one layout finds its key at once.
    const Value* find(std::string_view key, std::uint32_t& hint) const;
    // The value at position `hint` when its key is `key`; null otherwise (find() then looks).
    // Inline, for the reads of a literal key that hit their hint every time.
    [[gnu::always_inline]] const Value* at_hint(std::string_view key, std::uint32_t hint) const {
        const auto* entry = entries.data() + hint;
        if (entry >= entries.data() + entries.size() || entry->first.size() != key.size() ||
            !same_bytes(entry->first.data(), key.data(), key.size()))
            return nullptr;
        return &entry->second;
    }
    // at_hint for a key of up to eight bytes, which it compares without a call.
    [[gnu::always_inline]] const Value* at_hint_short(std::string_view key,
                                                      std::uint32_t hint) const {
        const auto* entry = entries.data() + hint;
        if (entry >= entries.data() + entries.size() || entry->first.size() != key.size() ||
            !same_short(entry->first.data(), key.data(), key.size()))
            return nullptr;
        return &entry->second;
    }
    // Replaces the value of an existing key in place, or appends a new entry.
    void set(std::string key, Value value);
    // set() of a key the dict does not have (the caller knows), without looking for it. Inline:
    // every dict literal adds its keys this way.
    void add_new(std::string key, Value value) {
        if (!slots_.empty() || entries.size() >= max_scanned_entries) [[unlikely]] {
            set(std::move(key), std::move(value));
            return;
        }
        entries.emplace_back(std::move(key), std::move(value));
    }
    // Dicts up to this size are scanned; a scan of a few short keys beats hashing them.
    static constexpr std::size_t max_scanned_entries = 8;
    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    void reserve(std::size_t count) { entries.reserve(count); }

  private:
    // Whether n bytes at a and b are equal: keys of up to eight bytes by a few loads.
    [[gnu::always_inline]] static bool same_bytes(const char* a, const char* b, std::size_t n) {
        return n <= 8 ? same_short(a, b, n) : std::memcmp(a, b, n) == 0;
    }
    [[gnu::always_inline]] static bool same_short(const char* a, const char* b, std::size_t n) {
        if (n >= 4) {
            std::uint32_t a0 = 0, b0 = 0, a1 = 0, b1 = 0;
            std::memcpy(&a0, a, 4);
            std::memcpy(&b0, b, 4);
            std::memcpy(&a1, a + n - 4, 4);
            std::memcpy(&b1, b + n - 4, 4);
            return ((a0 ^ b0) | (a1 ^ b1)) == 0;
        }
        return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
    }
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t position_of(std::string_view key, std::uint64_t hash) const;
    std::size_t position_of(std::string_view key) const; // hashes the key when the index is in use
    void index_new_entries(std::uint64_t last_hash);
    void rebuild_index();

    // Open addressing over entry positions, built once the dict grows past a few entries; small
    // dicts are scanned. A slot holds the high half of the key's hash above the entry's position
    // plus one (0 is an empty slot). The first indexed_ entries are in the index.
    std::vector<std::uint64_t> slots_;
    std::size_t indexed_ = 0;
};

// "number", "float", "string", ... "error".
std::string_view type_name(const Value& value);
std::string_view type_name(ValueKind kind);
// What print shows.
std::string to_text(const Value& value);
// Appends the text form to out (avoids temporaries when joining).
void append_text(std::string& out, const Value& value);
// The structural form of the runtime debug log: strings quoted, floats always with a fraction.
std::string debug_text(const Value& value);
// The value as a script would write it, for the REPL's echo: 49, 2.5, "7\n", [1, "a"], {"k": true}.
std::string code_text(const Value& value);
// Numbers and floats other than zero, true, and every string, array, dict, function and shape.
// Null is false; so is an error, which conditions report instead of testing.
bool is_truthy(const Value& value);

} // namespace marrow

// The element lists of arrays, the payload structs and the inline bodies of the hot accessors.
#include "interpreter/array_items.hpp"
#include "interpreter/value_payloads.hpp"
