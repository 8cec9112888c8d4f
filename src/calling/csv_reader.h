// CSVReader: the CSV dialect of imported call lists, read as the bytes arrive.
// Fields are separated by commas and records by line feeds (a carriage return
// before a line feed, or at the very end, is dropped); records may have any number
// of fields; empty lines are skipped. A field that starts with a double quote runs
// to the matching quote, with "" standing for one quote and commas and line breaks
// taken as text. Quotes are lenient: a quote inside an unquoted field is an ordinary
// character, a quote inside a quoted field that is not followed by a comma, a line
// end, another quote or the end of input is kept as text, and a quoted field still
// open at the end of input ends there. Under these rules every byte sequence is
// valid CSV, so the reader reports no malformed records.
//
// The reader holds one record at a time, so its memory is bounded by the longest
// record, not by the input. Not thread-safe; one reader per input.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One record, valid only during the sink call that hands it over.
class CSVRecord {
 public:
  size_t size() const { return ends_.size(); }
  std::string_view operator[](size_t i) const {
    size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }

 private:
  friend class CSVReader;
  std::string text_;          // the fields' bytes, back to back
  std::vector<size_t> ends_;  // where each field ends in text_
};

class CSVReader {
 public:
  // Receives each complete record; returning false stops the reader for good.
  using RecordSink = std::function<bool(const CSVRecord&)>;

  explicit CSVReader(RecordSink sink) : sink_(std::move(sink)) {}

  // Parses the next piece of input. Answers false once the sink has stopped.
  bool feed(std::string_view bytes);

  // Marks the end of input and hands over a last record that has no line end.
  // Answers false when the sink stopped.
  bool finish();

 private:
  enum class State { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted };

  bool consume(char c);
  void endField() { record_.ends_.push_back(record_.text_.size()); }
  bool endRecord();

  RecordSink sink_;
  CSVRecord record_;
  State state_ = State::kFieldStart;
  bool started_ = false;    // the current record has consumed a byte
  bool pendingCR_ = false;  // a carriage return waits for what follows it
  bool stopped_ = false;
};
