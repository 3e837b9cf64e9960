// The payloads behind the heap kinds of Value, and the inline bodies of the accessors that the
// interpreter's hot paths use. Included at the end of value.hpp; code outside the value module
// uses Value's members, never these structs.
#pragma once

#include "interpreter/value.hpp"

#include <cassert>

namespace marrow {

// A HeapObject pointer alone does not tell which of these structs it heads, since the head has no
// virtual functions. The kind stored beside the pointer in the Value decides, so the two must
// always be set together.
struct StringObj : HeapObject {
    std::string text;
};
struct ArrayObj : HeapObject {
    ArrayItems items;
};
struct DictObj : HeapObject {
    DictData data;
};
struct FunctionObj : HeapObject {
    FunctionData data;
};
struct RectObj : HeapObject {
    Rect rect;
};
struct CircleObj : HeapObject {
    Circle circle;
};
struct TriangleObj : HeapObject {
    Triangle triangle;
};
struct ErrorObj : HeapObject {
    std::string message;
};

// The union member set here must be the one the matching reader returns: as_number() reads i,
// as_float() reads f.
inline Value Value::number(std::int64_t n) noexcept {
    return Value(ValueKind::Number, {.i = n});
}
inline Value Value::float_(double x) noexcept {
    return Value(ValueKind::Float, {.f = x});
}
inline Value Value::boolean(bool b) noexcept {
    return Value(ValueKind::Boolean, {.b = b});
}
inline Value Value::builtin(Symbol full_name) noexcept {
    return Value(ValueKind::BuiltinFunction, {.sym = full_name});
}
inline Value Value::color(Color c) noexcept {
    return Value(ValueKind::Color, {.color = c});
}
inline Value Value::string(std::string text) {
    // The cast keeps bytes from 0x80 up positive where char is signed: 0xE9 is passed on as 233,
    // not -23.
    if (text.size() <= 1) [[unlikely]]
        return text.empty() ? shared_empty_string()
                            : shared_string(static_cast<unsigned char>(text[0]));
    // The new payload already counts one holder. The private constructor adds none, so the
    // returned Value takes over that one.
    auto* object = new StringObj;
    object->text = std::move(text);
    return Value(ValueKind::String, {.obj = object});
}
inline Value Value::array(ArrayItems items) {
    auto* object = new ArrayObj;
    object->items = std::move(items);
    return Value(ValueKind::Array, {.obj = object});
}

// The cast is unchecked and the assert only proves that some payload exists; callers must have
// matched Obj to the kind.
template <class Obj> const Obj& Value::payload() const {
    assert(is_heap());
    return static_cast<const Obj&>(*data_.obj);
}

// Take the reference anew after copying this Value: a write through an older one would show in
// both holders.
template <class Obj> [[gnu::always_inline]] inline Obj& Value::unique_payload() {
    assert(is_heap());
    if (data_.obj->refs != 1) [[unlikely]]
        copy_payload<Obj>();
    return static_cast<Obj&>(*data_.obj);
}
template <class Obj> [[gnu::noinline]] void Value::copy_payload() {
    // Allocating comes first, so if it throws, the old payload and its count are untouched. With
    // three holders, the old count drops to 2 and the copy starts at 1.
    Obj* copy = new Obj(static_cast<const Obj&>(*data_.obj));
    --data_.obj->refs; // still held elsewhere, so it cannot reach zero here
    data_.obj = copy;
}

// Reading leaves the count alone, so the reference lasts only as long as some Value holds the
// payload.
inline const std::string& Value::as_string() const {
    assert(kind_ == ValueKind::String);
    return payload<StringObj>().text;
}
inline const ArrayItems& Value::as_array() const {
    assert(kind_ == ValueKind::Array);
    return payload<ArrayObj>().items;
}
inline const DictData& Value::as_dict() const {
    assert(kind_ == ValueKind::Dict);
    return payload<DictObj>().data;
}
inline const FunctionData& Value::as_function() const {
    assert(kind_ == ValueKind::Function);
    return payload<FunctionObj>().data;
}
inline const Rect& Value::as_rect() const {
    assert(kind_ == ValueKind::Rect);
    return payload<RectObj>().rect;
}
inline const Circle& Value::as_circle() const {
    assert(kind_ == ValueKind::Circle);
    return payload<CircleObj>().circle;
}
inline const Triangle& Value::as_triangle() const {
    assert(kind_ == ValueKind::Triangle);
    return payload<TriangleObj>().triangle;
}
inline const std::string& Value::error_message() const {
    assert(kind_ == ValueKind::Error);
    return payload<ErrorObj>().message;
}

inline std::string& Value::string_for_write() {
    assert(kind_ == ValueKind::String);
    return unique_payload<StringObj>().text;
}
inline ArrayItems& Value::array_for_write() {
    assert(kind_ == ValueKind::Array);
    return unique_payload<ArrayObj>().items;
}
// A copied dict keeps a valid key index, because slots store entry positions rather than pointers.
inline DictData& Value::dict_for_write() {
    assert(kind_ == ValueKind::Dict);
    return unique_payload<DictObj>().data;
}

} // namespace marrow
