#include "cards/card_text_candidates.h"

#include <re2/re2.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "util/text.h"

namespace {

// RE2 syntax: \d, \w, \s and \b are ASCII classes; every search takes the leftmost match.
const RE2& emailPattern() {
  static const RE2 re("(?i)[\\w.+-]+@[\\w.-]+\\.[a-z]{2,}");
  return re;
}
const RE2& webPattern() {
  static const RE2 re(
      "(?i)(?:https?://)?(?:www\\.)?[a-z0-9.-]+\\.(?:jp|com|net|co\\.jp|org|info)(?:/[^\\s]*)?");
  return re;
}
const RE2& telephonePattern() {
  static const RE2 re("(?:0\\d{1,4}[-‐ー− ]?\\d{1,4}[-‐ー− ]?\\d{3,4})");
  return re;
}
const RE2& postalPattern() {
  static const RE2 re("(?:〒\\s*)?\\d{3}[-‐−]\\d{4}");
  return re;
}
const RE2& labelPattern() {
  static const RE2 re(
      "(?i)(?:\\b(?:facsimile|telephone|fax|tel|phone|f:)|ファックス|ファクス|電話番号|電話|℡)");
  return re;
}
const RE2& corporateNumberPattern() {
  static const RE2 re("\\b\\d{13}\\b");
  return re;
}

struct Match {
  size_t begin;
  size_t end;
  std::string_view text;
};

// The leftmost match in text[from..], with the text before `from` as context for \b.
std::optional<Match> leftmost(const RE2& re, std::string_view text, size_t from = 0) {
  re2::StringPiece found;
  if (!re.Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED,
                &found, 1)) {
    return std::nullopt;
  }
  size_t begin = static_cast<size_t>(found.data() - text.data());
  return Match{begin, begin + found.size(), text.substr(begin, found.size())};
}

std::string leftmostText(const RE2& re, std::string_view text) {
  std::optional<Match> m = leftmost(re, text);
  return m ? std::string(m->text) : std::string();
}

bool tenOrElevenDigits(std::string_view number) {
  size_t digits = onlyDigits(number).size();
  return digits == 10 || digits == 11;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool containsAny(std::string_view s, std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts) {
    if (s.find(p) != std::string_view::npos) return true;
  }
  return false;
}

bool isFaxLabel(std::string_view label) {
  std::string lower = toLower(label);
  return startsWith(lower, "fax") || startsWith(lower, "facsimile") || startsWith(lower, "ファ") ||
         lower == "f:";
}

// The rest of `line` after the first of `prefixes` it begins with, trimmed, when
// that is not empty and has at most `maxChars` characters; "" otherwise.
std::string afterPrefix(std::string_view line, std::initializer_list<std::string_view> prefixes,
                        size_t maxChars) {
  for (std::string_view prefix : prefixes) {
    if (!startsWith(line, prefix)) continue;
    std::string rest = trimSpace(line.substr(prefix.size()));
    return codePointCount(rest) <= maxChars ? rest : std::string();
  }
  return "";
}

std::vector<std::string> cardLines(std::string_view text) {
  std::string normalized = normalizeCardOCRASCII(text);
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&] {
    std::string trimmed = trimSpace(line);
    if (!trimmed.empty()) lines.push_back(std::move(trimmed));
    line.clear();
  };
  for (char c : normalized) {
    if (c == '\r') continue;
    if (c == '\n') {
      flush();
    } else {
      line += c;
    }
  }
  flush();
  return lines;
}

// The leftmost postal code of the line that is not part of a 10- or 11-digit
// telephone number: the postal pattern alone also matches "111-2222" inside
// "03-1111-2222", which would put a phone number in front of the address.
std::optional<Match> postalCodeOf(std::string_view line) {
  std::vector<Match> numbers;
  std::optional<Match> m = leftmost(telephonePattern(), line);
  for (; m; m = leftmost(telephonePattern(), line, m->end)) {
    if (tenOrElevenDigits(m->text)) numbers.push_back(*m);
  }
  auto inNumber = [&](const Match& postal) {
    return std::any_of(numbers.begin(), numbers.end(), [&](const Match& n) {
      return postal.begin < n.end && n.begin < postal.end;
    });
  };
  for (m = leftmost(postalPattern(), line); m; m = leftmost(postalPattern(), line, m->end)) {
    if (!inNumber(*m)) return m;
  }
  return std::nullopt;
}

// The fields one pass over the lines fills; each keeps the first value found.
class CandidateCollector {
 public:
  void addLine(const std::string& line) {
    bool hasEmail = leftmost(emailPattern(), line).has_value();
    fillOnce("email", leftmostText(emailPattern(), line));
    if (line.find('@') == std::string::npos) fillOnce("website", leftmostText(webPattern(), line));

    LabeledPhones labeled = cardLabeledPhones(line);
    fillOnce("fax", labeled.fax);
    if (!labeled.phone.empty()) {
      fillOnce("phone", labeled.phone);
    } else if (!labeled.hasLabel) {
      std::string unlabeled = leftmostText(telephonePattern(), line);
      if (tenOrElevenDigits(unlabeled)) fillOnce("phone", unlabeled);
    }
    std::string lower = toLower(line);
    bool faxLike = !labeled.fax.empty() || lower.find("fax") != std::string::npos ||
                   line.find("ファク") != std::string::npos;
    bool telLike = !labeled.phone.empty() || lower.find("tel") != std::string::npos ||
                   line.find("電話") != std::string::npos;

    fillOnce("name", companyName(line));
    if (!has("address") && codePointCount(line) <= 120) {
      considerAddress(line, hasEmail || faxLike || telLike);
    }
    fillOnce("contact", afterPrefix(line, {"担当者:", "担当:", "ご担当者:"}, 40));
    fillOnce("representative_name",
             afterPrefix(line, {"代表者:", "代表取締役:", "代表取締役 ", "代表:"}, 50));
    if (containsAny(line, {"法人番号", "法人No"})) {
      fillOnce("corporate_number", leftmostText(corporateNumberPattern(), line));
    }
  }

  std::map<std::string, std::string> finish() {
    if (!has("address")) fillOnce("address", lastPostalCode_);
    return std::move(fields_);
  }

 private:
  bool has(const std::string& key) const { return fields_.count(key) > 0; }
  void fillOnce(const std::string& key, const std::string& value) {
    if (!value.empty() && !has(key)) fields_[key] = value;
  }

  static std::string companyName(const std::string& line) {
    std::string named = afterPrefix(line, {"法人名:", "社名:", "会社名:", "会社:", "屋号:"}, 70);
    if (!named.empty()) return named;
    bool company = containsAny(line, {"株式会社", "有限会社", "合同会社", "一般社団法人",
                                      "税理士法人", "医療法人", "社会福祉法人", "行政書士法人"});
    return company && codePointCount(line) <= 70 ? line : std::string();
  }

  // Lines that carry contact numbers or an e-mail address are never the address.
  void considerAddress(const std::string& line, bool contactLine) {
    std::optional<Match> postal = postalCodeOf(line);
    if (postal) lastPostalCode_ = std::string(postal->text);
    if (contactLine) return;
    bool placeName = containsAny(line, {"県", "東京都", "大阪府", "京都府", "北海道"}) &&
                     containsAny(line, {"市", "区", "町", "村"});
    bool postalLine = postal && codePointCount(line) > codePointCount(postal->text) + 4;
    if (!placeName && !postalLine) return;
    if (!lastPostalCode_.empty() && line.find(lastPostalCode_) == std::string::npos) {
      fields_["address"] = lastPostalCode_ + " " + line;
    } else {
      fields_["address"] = line;
    }
  }

  std::map<std::string, std::string> fields_;
  std::string lastPostalCode_;
};

}  // namespace

std::string normalizeCardOCRASCII(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = decodeUTF8(text, i);
    switch (c) {
      case U'\u2010':
      case U'\u2011':
      case U'\u2013':
      case U'\u2014':
      case U'\u2212':
        c = U'-';
        break;
      case U'\u3000':
        c = U' ';
        break;
      default:
        if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    }
    appendUTF8(out, c);
  }
  return out;
}

LabeledPhones cardLabeledPhones(std::string_view line) {
  std::vector<Match> labels;
  for (size_t from = 0; from <= line.size();) {
    std::optional<Match> label = leftmost(labelPattern(), line, from);
    if (!label) break;
    labels.push_back(*label);
    from = label->end > label->begin ? label->end : label->end + 1;
  }
  LabeledPhones out;
  out.hasLabel = !labels.empty();
  for (size_t i = 0; i < labels.size(); ++i) {
    size_t segmentEnd = i + 1 < labels.size() ? labels[i + 1].begin : line.size();
    std::string_view segment = line.substr(labels[i].end, segmentEnd - labels[i].end);
    std::string number = leftmostText(telephonePattern(), segment);
    if (!tenOrElevenDigits(number)) continue;
    std::string& slot = isFaxLabel(labels[i].text) ? out.fax : out.phone;
    if (slot.empty()) slot = number;
  }
  return out;
}

std::map<std::string, std::string> cardTextCandidates(std::string_view text) {
  CandidateCollector collector;
  for (const std::string& line : cardLines(text)) collector.addLine(line);
  return collector.finish();
}
