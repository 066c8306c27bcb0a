/*
 * Compiles a textual filter such as "Name = 'Sm*' AND Qty > 5" into one flat byte buffer. Lexer
 * splits the text into tokens. Parser descends through OR, AND, NOT and comparisons, looks field
 * names up through the caller's resolver, and records each node in a TFilterExpressionBuilder.
 * Build then writes a header, the node records in pre-order and a literal area for names and
 * constant payloads. A constant compared with a field takes that field's type when the conversion
 * succeeds. The TFilterExpression constructor runs the whole chain and keeps only the bytes.
 */
#include "platform/FilterExpression.h"

#include <cctype>
#include <cstring>

#include "platform/DateTime.h"
#include "platform/DecimalText.h"

namespace platform {

// Gives the logical type code stored in constant nodes. Several field types share a code:
// ftInteger and ftAutoInc both give 6. Blob types without a case of their own give 3, and any
// other type without a case gives 0.
uint16_t LogicalTypeForFieldType(TFieldType type) {
    switch (type) {
    case ftString: case ftFixedChar: case ftWideString: case ftGuid: return 1;
    case ftDate: return 2;
    case ftBoolean: return 4;
    case ftSmallint: return 5;
    case ftInteger: case ftAutoInc: return 6;
    case ftFloat: case ftCurrency: return 7;
    case ftBCD: case ftFMTBcd: return 8;
    case ftBytes: return 9;
    case ftTime: return 10;
    case ftDateTime: return 11;
    case ftWord: return 12;
    case ftVarBytes: return 15;
    case ftLargeint: return 18;
    case ftADT: return 20;
    case ftArray: return 21;
    case ftReference: return 22;
    case ftDataSet: return 23;
    case ftTimeStamp: return 24;
    default: return IsBlobType(type) ? 3 : 0;
    }
}

// ================================================================ builder

namespace {

// Copies the value's in-memory bytes, so the payload has the host's byte order and width.
template <class T>
std::vector<uint8_t> BytesOf(T value) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Writes the low 16 bits little-endian, so 0x1234 becomes 34 12. Higher bits are dropped, which is
// why Build rejects buffers over 0xFFFF bytes.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Writes the low half first, so 0x00050004 becomes 04 00 05 00.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    Put16(out, at, value & 0xFFFF);
    Put16(out, at + 2, value >> 16);
}

// Matches what Build writes: 8 bytes of class and operator, then 2 bytes per extra field. That
// gives a unary node 10, a binary 12, a comparison (flag, length, two refs) 16, a field (number,
// name offset) 12, and a constant (type, size, offset) 14.
size_t NodeSize(uint32_t nodeClass) {
    switch (nodeClass) {
    case 1: return 10;
    case 2: return 12;
    case 3: return 16;
    case 4: return 12;
    default: return 14;
    }
}

}  // namespace

// Ids are indices into nodes_ in creation order. The name goes into the literal area at Build
// time.
TFilterExpressionBuilder::NodeId TFilterExpressionBuilder::AddField(const AnsiString& name, int fieldNo,
                                                                    TFieldType type) {
    Node node;
    node.nodeClass = 4;
    node.name = name;
    node.fieldNo = fieldNo;
    node.fieldType = type;
    nodes_.push_back(std::move(node));
    return static_cast<NodeId>(nodes_.size() - 1);
}

// With ftUnknown the type comes from the Variant: boolean, then ordinal (an int64 becomes
// ftLargeint), float, date, else string. Out-of-range ftSmallint and ftWord values throw
// EConvertError, which Materialise catches to fall back to the value's own type.
TFilterExpressionBuilder::NodeId TFilterExpressionBuilder::AddConstant(const Variant& value, TFieldType type) {
    if (type == ftUnknown) {
        if (value.VarType() == varBoolean) type = ftBoolean;
        else if (value.IsOrdinal()) type = value.VarType() == varInt64 ? ftLargeint : ftInteger;
        else if (value.IsFloat()) type = ftFloat;
        else if (value.VarType() == varDate) type = ftDateTime;
        else type = ftString;
    }
    Node node;
    node.nodeClass = 5;
    node.fieldType = type;
    node.logicalType = LogicalTypeForFieldType(type);
    switch (node.logicalType) {
    // True is stored as the 16-bit value -1, false as 0.
    case 4: node.value = BytesOf<int16_t>(value.AsBoolean() ? -1 : 0); break;
    case 5: {
        int32_t v = value.AsInteger();
        // 40000 against an ftSmallint field throws here, before any node is added.
        if (v < -32768 || v > 32767) throw EConvertError("Value out of range: " + value.AsString());
        node.value = BytesOf<int16_t>(static_cast<int16_t>(v));
        break;
    }
    case 12: {
        int32_t v = value.AsInteger();
        if (v < 0 || v > 65535) throw EConvertError("Value out of range: " + value.AsString());
        node.value = BytesOf<uint16_t>(static_cast<uint16_t>(v));
        break;
    }
    case 6: node.value = BytesOf<int32_t>(value.AsInteger()); break;
    case 18: node.value = BytesOf<int64_t>(value.AsInt64()); break;
    case 7: case 8: node.value = BytesOf<double>(value.AsDouble()); break;
    // Date nodes keep the timestamp's day part, time nodes its time part, and date-time nodes its
    // milliseconds as a double.
    case 2: node.value = BytesOf<int32_t>(DateTimeToTimeStamp(value.AsDateTime()).Date); break;
    case 10: node.value = BytesOf<int32_t>(DateTimeToTimeStamp(value.AsDateTime()).Time); break;
    case 11: node.value = BytesOf<double>(TimeStampToMSecs(DateTimeToTimeStamp(value.AsDateTime()))); break;
    // Text and all remaining types are stored as zero-terminated text with logical type 1, so 'ab'
    // becomes a, b, 0 with size 3.
    default: {
        node.logicalType = 1;
        AnsiString text = value.AsString();
        node.value.assign(text.begin(), text.end());
        node.value.push_back(0);
        break;
    }
    }
    nodes_.push_back(std::move(node));
    return static_cast<NodeId>(nodes_.size() - 1);
}

// Class 1 with a single operand, used for NOT and the blank tests.
TFilterExpressionBuilder::NodeId TFilterExpressionBuilder::AddUnary(TFilterOperator op, NodeId operand) {
    Node node;
    node.nodeClass = 1;
    node.op = op;
    node.operands = {operand};
    nodes_.push_back(std::move(node));
    return static_cast<NodeId>(nodes_.size() - 1);
}

TFilterExpressionBuilder::NodeId TFilterExpressionBuilder::AddBinary(TFilterOperator op, NodeId left,
                                                                     NodeId right) {
    Node node;
    node.nodeClass = 2;
    node.op = op;
    node.operands = {left, right};
    nodes_.push_back(std::move(node));
    return static_cast<NodeId>(nodes_.size() - 1);
}

// Class 3 also carries the case flag and the length of a partial match.
TFilterExpressionBuilder::NodeId TFilterExpressionBuilder::AddComparison(TFilterOperator op, NodeId left,
                                                                         NodeId right, bool caseInsensitive,
                                                                         int partialLength) {
    Node node;
    node.nodeClass = 3;
    node.op = op;
    node.operands = {left, right};
    node.caseInsensitive = caseInsensitive;
    node.partialLength = partialLength;
    nodes_.push_back(std::move(node));
    return static_cast<NodeId>(nodes_.size() - 1);
}

// There is no bounds check here; the id must come from this builder.
TFieldType TFilterExpressionBuilder::FieldTypeOf(NodeId node) const {
    return nodes_[static_cast<size_t>(node)].fieldType;
}
bool TFilterExpressionBuilder::IsField(NodeId node) const { return nodes_[static_cast<size_t>(node)].nodeClass == 4; }
bool TFilterExpressionBuilder::IsConstant(NodeId node) const {
    return nodes_[static_cast<size_t>(node)].nodeClass == 5;
}

// Only nodes reachable from root are written. For "A = 1" (A is field 3, ftInteger) the order is
// comparison, field, constant. The node area is 16 + 12 + 14 = 42 and the literals are "A\0" plus
// 4 bytes, so the total is 10 + 42 + 6 = 58. The comparison refers to the field at 16 and the
// constant at 28.
std::vector<uint8_t> TFilterExpressionBuilder::Build(NodeId root) const {
    // Nodes in pre-order (the root first), literals in the same order.
    std::vector<NodeId> order;
    std::function<void(NodeId)> visit = [&](NodeId id) {
        order.push_back(id);
        for (NodeId child : nodes_[static_cast<size_t>(id)].operands) visit(child);
    };
    visit(root);
    // Indexed by node id. Offsets count from the start of the node area, not from the start of the
    // buffer.
    std::vector<size_t> nodeOffset(nodes_.size(), 0);
    size_t nodeArea = 0;
    for (NodeId id : order) {
        nodeOffset[static_cast<size_t>(id)] = nodeArea;
        nodeArea += NodeSize(nodes_[static_cast<size_t>(id)].nodeClass);
    }
    std::vector<uint8_t> literals;
    std::vector<size_t> literalOffset(nodes_.size(), 0);
    for (NodeId id : order) {
        const Node& node = nodes_[static_cast<size_t>(id)];
        // Field names are zero-terminated here; a text constant's payload already ends in its
        // terminator.
        if (node.nodeClass == 4) {
            literalOffset[static_cast<size_t>(id)] = literals.size();
            literals.insert(literals.end(), node.name.begin(), node.name.end());
            literals.push_back(0);
        } else if (node.nodeClass == 5) {
            literalOffset[static_cast<size_t>(id)] = literals.size();
            literals.insert(literals.end(), node.value.begin(), node.value.end());
        }
    }
    const size_t header = 10;
    size_t total = header + nodeArea + literals.size();
    // Every size and offset in the buffer is a 16-bit value, so a larger tree cannot be described.
    if (total > 0xFFFF) DatabaseError("Filter expression too large");
    std::vector<uint8_t> out(total, 0);
    // Header layout: 1 at offset 0, then the total size, the node count, the node area start (10)
    // and the literal area start.
    Put16(out, 0, 1);
    Put16(out, 2, static_cast<uint32_t>(total));
    Put16(out, 4, static_cast<uint32_t>(order.size()));
    Put16(out, 6, static_cast<uint32_t>(header));
    Put16(out, 8, static_cast<uint32_t>(header + nodeArea));
    for (NodeId id : order) {
        const Node& node = nodes_[static_cast<size_t>(id)];
        size_t at = header + nodeOffset[static_cast<size_t>(id)];
        Put32(out, at, node.nodeClass);
        Put32(out, at + 4, node.op);
        // Turns an operand's id into its offset within the node area.
        auto ref = [&](size_t index) { return static_cast<uint32_t>(nodeOffset[static_cast<size_t>(node.operands[index])]); };
        switch (node.nodeClass) {
        case 1: Put16(out, at + 8, ref(0)); break;
        case 2: Put16(out, at + 8, ref(0)); Put16(out, at + 10, ref(1)); break;
        case 3:
            // The case flag is written as 1 or 0; a partial length of 0 means a whole-value match.
            Put16(out, at + 8, node.caseInsensitive ? 1 : 0);
            Put16(out, at + 10, static_cast<uint32_t>(node.partialLength));
            Put16(out, at + 12, ref(0));
            Put16(out, at + 14, ref(1));
            break;
        case 4:
            Put16(out, at + 8, static_cast<uint32_t>(node.fieldNo));
            Put16(out, at + 10, static_cast<uint32_t>(literalOffset[static_cast<size_t>(id)]));
            break;
        default:
            Put16(out, at + 8, node.logicalType);
            Put16(out, at + 10, static_cast<uint32_t>(node.value.size()));
            Put16(out, at + 12, static_cast<uint32_t>(literalOffset[static_cast<size_t>(id)]));
            break;
        }
    }
    // The literals go where header offset 8 points; literal offsets in the nodes count from here.
    std::memcpy(out.data() + header + nodeArea, literals.data(), literals.size());
    return out;
}

// ================================================================ parser

namespace {

// Word covers only AND, OR, NOT, IS, NULL, TRUE and FALSE. All other identifiers are Name.
enum class Tok { End, Name, QuotedName, Text, Number, Op, LParen, RParen, Word };

struct Token {
    Tok kind = Tok::End;
    AnsiString text;  // names and texts as written; words upper-cased
};

// Each syntax error quotes the whole expression, not the token that failed.
[[noreturn]] void Illegal(const AnsiString& text) {
    DatabaseError("Filter expression incorrectly formed: " + text);
}

// Holds a reference to the text, which must outlive the lexer.
class Lexer {
public:
    explicit Lexer(const AnsiString& text) : text_(text) {}

    // Skips every byte up to and including space. Returns an End token once the text is used up,
    // and again on every later call.
    Token Next() {
        while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ') ++pos_;
        Token t;
        if (pos_ >= text_.size()) return t;
        char c = text_[pos_];
        if (c == '(' || c == ')') {
            ++pos_;
            t.kind = c == '(' ? Tok::LParen : Tok::RParen;
            t.text = AnsiString(1, c);
        } else if (c == '\'') {
            t.kind = Tok::Text;
            t.text = Quoted('\'');
        } else if (c == '"') {
            t.kind = Tok::QuotedName;
            t.text = Quoted('"');
        } else if (c == '[') {
            size_t end = text_.find(']', pos_);
            if (end == AnsiString::npos) Illegal(text_);
            t.kind = Tok::QuotedName;
            t.text = text_.substr(pos_ + 1, end - pos_ - 1);
            pos_ = end + 1;
        } else if (c == '=' || c == '<' || c == '>') {
            t.kind = Tok::Op;
            t.text = AnsiString(1, c);
            ++pos_;
            // Joins '<=', '>=' and '<>' into one operator token.
            if (pos_ < text_.size() && (text_[pos_] == '=' || (c == '<' && text_[pos_] == '>'))) t.text += text_[pos_++];
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   ((c == '-' || c == '.') && pos_ + 1 < text_.size() &&
                    std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
            // A leading '-' counts only when a digit follows, so "-5" is one token and "- 5" is
            // illegal. The body takes digits and dots only, with no exponent.
            t.kind = Tok::Number;
            size_t start = pos_++;
            while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.'))
                ++pos_;
            t.text = text_.substr(start, pos_ - start);
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
            // Names may hold dots and bytes from 0x80 up, so "Orders.Total" is a single token.
            // Reserved words are matched after upper-casing, so "and" becomes the word "AND".
            size_t start = pos_;
            while (pos_ < text_.size()) {
                unsigned char d = static_cast<unsigned char>(text_[pos_]);
                if (!(std::isalnum(d) || d == '_' || d == '.' || d >= 0x80)) break;
                ++pos_;
            }
            t.text = text_.substr(start, pos_ - start);
            AnsiString upper = AnsiUpperCase(t.text);
            if (upper == "AND" || upper == "OR" || upper == "NOT" || upper == "IS" || upper == "NULL" ||
                upper == "TRUE" || upper == "FALSE") {
                t.kind = Tok::Word;
                t.text = upper;
            } else {
                t.kind = Tok::Name;
            }
        } else {
            // Any other character outside quotes, such as '+' or '*', is illegal.
            Illegal(text_);
        }
        return t;
    }

private:
    // A quoted run; a doubled quote inside stands for one.
    AnsiString Quoted(char quote) {
        // 'it''s' gives it's. A missing closing quote is illegal.
        AnsiString result;
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size()) Illegal(text_);
            char c = text_[pos_++];
            if (c == quote) {
                if (pos_ < text_.size() && text_[pos_] == quote) {
                    result += quote;
                    ++pos_;
                    continue;
                }
                return result;
            }
            result += c;
        }
    }

    const AnsiString& text_;
    size_t pos_ = 0;
};

// OR binds loosest, then AND, then NOT, then comparison. The constructor reads the first token, so
// current_ always holds the lookahead. The text and resolver are kept by reference, so the parser
// must not outlive them.
class Parser {
public:
    Parser(const AnsiString& text, TFilterOptions options, const TFilterExpression::FieldResolver& resolver)
        : text_(text), lexer_(text), options_(options), resolver_(resolver) {
        Advance();
    }

    std::vector<uint8_t> Run() {
        // Empty or all-blank text is illegal.
        if (current_.kind == Tok::End) Illegal(text_);
        TFilterExpressionBuilder::NodeId root = OrExpr();
        // Tokens left after a full expression, as in "A = 1 B", are illegal.
        if (current_.kind != Tok::End) Illegal(text_);
        return builder_.Build(root);
    }

private:
    using NodeId = TFilterExpressionBuilder::NodeId;

    // An operand before the builder knows what it compares with.
    struct Operand {
        enum Kind { Field, Text, Number, Boolean, Null, Node } kind;
        AnsiString text;
        // Stays -1 unless the operand is a parenthesised group.
        NodeId node = -1;
        TFieldType fieldType = ftUnknown;
        int fieldNo = 0;
    };

    void Advance() { current_ = lexer_.Next(); }
    bool IsWord(const char* w) const { return current_.kind == Tok::Word && current_.text == w; }

    // Left-associative: "a OR b OR c" builds (a OR b) OR c.
    NodeId OrExpr() {
        NodeId left = AndExpr();
        while (IsWord("OR")) {
            Advance();
            left = builder_.AddBinary(fopOr, left, AndExpr());
        }
        return left;
    }

    NodeId AndExpr() {
        NodeId left = NotExpr();
        while (IsWord("AND")) {
            Advance();
            left = builder_.AddBinary(fopAnd, left, NotExpr());
        }
        return left;
    }

    // NOT binds tighter than AND, so "NOT A = 1 AND B" is (NOT (A = 1)) AND B. "NOT NOT x" nests.
    NodeId NotExpr() {
        if (IsWord("NOT")) {
            Advance();
            return builder_.AddUnary(fopNot, NotExpr());
        }
        return Comparison();
    }

    NodeId Comparison() {
        Operand left = Primary();
        // A parenthesised group with no operator after it stands as it is. "(A = 1) = TRUE" goes
        // on as a comparison.
        if (left.kind == Operand::Node && current_.kind != Tok::Op) return left.node;
        if (IsWord("IS")) {
            Advance();
            bool negate = false;
            if (IsWord("NOT")) {
                negate = true;
                Advance();
            }
            if (!IsWord("NULL")) Illegal(text_);
            Advance();
            // "X IS NOT NULL" becomes fopNotBlank over X. The operand gets no type hint.
            return builder_.AddUnary(negate ? fopNotBlank : fopIsBlank, Materialise(left, ftUnknown));
        }
        if (current_.kind != Tok::Op) {
            // A boolean field standing alone is true when set.
            if (left.kind == Operand::Field && left.fieldType == ftBoolean) {
                // "Active" alone becomes Active = true, with the 16-bit -1 constant.
                NodeId field = Materialise(left, ftUnknown);
                NodeId yes = builder_.AddConstant(Variant(true), ftBoolean);
                return builder_.AddComparison(fopEqual, field, yes, false, 0);
            }
            // Any other operand with no operator, such as a lone number, is illegal.
            Illegal(text_);
        }
        AnsiString op = current_.text;
        Advance();
        Operand right = Primary();
        TFilterOperator code = op == "=" ? fopEqual : op == "<>" ? fopNotEqual : op == "<" ? fopLess
                             : op == ">" ? fopGreater : op == "<=" ? fopLessOrEqual : fopGreaterOrEqual;
        // "= NULL" and "<> NULL", on either side, become the unary blank tests. Other operators
        // with NULL, and NULL against NULL, are illegal.
        if (right.kind == Operand::Null || left.kind == Operand::Null) {
            if (code != fopEqual && code != fopNotEqual) Illegal(text_);
            Operand& value = right.kind == Operand::Null ? left : right;
            if (value.kind == Operand::Null) Illegal(text_);
            return builder_.AddUnary(code == fopEqual ? fopIsBlank : fopNotBlank, Materialise(value, ftUnknown));
        }
        // A constant takes the type of the field it is compared with when it converts.
        TFieldType leftType = left.kind == Operand::Field ? left.fieldType : ftUnknown;
        // Only a field operand supplies a type; two constants both get ftUnknown and keep their
        // own types.
        TFieldType rightType = right.kind == Operand::Field ? right.fieldType : ftUnknown;
        int partial = 0;
        // For an equality test with foNoPartialCompare clear, a text ending in '*' is a prefix
        // match: 'Sm*' becomes 'Sm' with a partial length of 2. A lone '*' stays literal because
        // its size is 1.
        if ((code == fopEqual || code == fopNotEqual) && (options_ & foNoPartialCompare) == 0) {
            Operand* text = right.kind == Operand::Text ? &right : left.kind == Operand::Text ? &left : nullptr;
            if (text && text->text.size() > 1 && text->text.back() == '*') {
                text->text.pop_back();
                partial = static_cast<int>(text->text.size());
            }
        }
        // Each side is typed by the other side's field. The star has already been removed, so the
        // constant holds only the prefix.
        NodeId l = Materialise(left, rightType);
        NodeId r = Materialise(right, leftType);
        return builder_.AddComparison(code, l, r, (options_ & foCaseInsensitive) != 0, partial);
    }

    Operand Primary() {
        Operand o{};
        switch (current_.kind) {
        case Tok::LParen: {
            Advance();
            o.kind = Operand::Node;
            o.node = OrExpr();
            if (current_.kind != Tok::RParen) Illegal(text_);
            Advance();
            return o;
        }
        case Tok::Name:
        case Tok::QuotedName: {
            TFilterExpression::FieldInfo info;
            // The resolver may be empty. An unknown bare name fails as not found, but an unknown
            // quoted name becomes a field numbered 0 of type ftString.
            bool known = resolver_ && resolver_(current_.text, info);
            if (!known && current_.kind == Tok::Name) DatabaseError("Field '" + current_.text + "' not found");
            o.kind = Operand::Field;
            o.text = current_.text;
            o.fieldNo = known ? info.FieldNo : 0;
            o.fieldType = known ? info.DataType : ftString;
            Advance();
            return o;
        }
        case Tok::Text: o.kind = Operand::Text; break;
        case Tok::Number: o.kind = Operand::Number; break;
        case Tok::Word:
            // Only TRUE, FALSE and NULL can stand as operands. AND, OR, NOT or IS here is illegal.
            if (current_.text == "TRUE" || current_.text == "FALSE") o.kind = Operand::Boolean;
            else if (current_.text == "NULL") o.kind = Operand::Null;
            else Illegal(text_);
            break;
        default:
            Illegal(text_);
        }
        o.text = current_.text;
        Advance();
        return o;
    }

    // Puts an operand into the tree; constants take `type` when they convert to it.
    NodeId Materialise(const Operand& o, TFieldType type) {
        // The type hint is the field type of the other side, or ftUnknown.
        switch (o.kind) {
        case Operand::Node: return o.node;
        case Operand::Field: return builder_.AddField(o.text, o.fieldNo, o.fieldType);
        case Operand::Boolean: return builder_.AddConstant(Variant(o.text == "TRUE"), ftBoolean);
        // Against a non-text field the number first tries that field's type. 70000 against an
        // ftWord field is out of range and is stored as ftInteger instead.
        case Operand::Number: {
            Variant value = NumberValue(o.text);
            if (type != ftUnknown && type != ftString && type != ftFixedChar) {
                try {
                    return builder_.AddConstant(value, type);
                } catch (const EConvertError&) {
                    // Out of the field's range: compared as the number it is.
                }
            }
            return builder_.AddConstant(value, ftUnknown);
        }
        case Operand::Text: {
            // Date and time text is parsed by the matching TryStr routine. If parsing fails the
            // text is kept as a string constant.
            if (type == ftDate || type == ftTime || type == ftDateTime) {
                TDateTime when;
                bool ok = type == ftDate ? TryStrToDate(o.text, when)
                        : type == ftTime ? TryStrToTime(o.text, when) : TryStrToDateTime(o.text, when);
                if (ok) return builder_.AddConstant(Variant::FromDateTime(when), type);
            } else if (type != ftUnknown && type != ftString && type != ftFixedChar && LogicalTypeForFieldType(type) != 1 &&
                       type != ftBytes && type != ftVarBytes && !IsBlobType(type)) {
                // For other non-text, non-binary, non-blob field types the text is converted. An
                // EConvertError leaves it as text; other exceptions pass through.
                try {
                    return builder_.AddConstant(Variant(o.text), type);
                } catch (const EConvertError&) {
                    // Not a value of the field's kind: compared as text.
                }
            }
            return builder_.AddConstant(Variant(o.text), ftString);
        }
        // NULL reaches here only as the operand of IS, as in "NULL IS NULL", which is illegal.
        case Operand::Null: break;
        }
        Illegal(text_);
    }

    // Text without a dot goes to strtoll: values in int32 range give an int32 Variant, so
    // "3000000000" gives int64. Dotted text, and integers that overflow, are read by ReadDecimal
    // as doubles, so "1.5" gives 1.5.
    Variant NumberValue(const AnsiString& text) {
        bool isFloat = text.find('.') != AnsiString::npos;
        if (!isFloat) {
            // strtoll sets errno only on failure, so it is cleared first.
            errno = 0;
            long long v = std::strtoll(text.c_str(), nullptr, 10);
            if (errno == 0 && v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
            if (errno == 0) return Variant(static_cast<int64_t>(v));
        }
        double d;
        if (!ReadDecimal(text, d)) Illegal(text_);
        return Variant(d);
    }

    const AnsiString& text_;
    Lexer lexer_;
    TFilterOptions options_;
    const TFilterExpression::FieldResolver& resolver_;
    TFilterExpressionBuilder builder_;
    Token current_;
};

}  // namespace

// The parser is a temporary, so its references to the text and resolver are used only during
// construction; tree_ keeps the built bytes.
TFilterExpression::TFilterExpression(const AnsiString& text, TFilterOptions options, const FieldResolver& resolver)
    : tree_(Parser(text, options, resolver).Run()) {}

}  // namespace platform
