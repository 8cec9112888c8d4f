#include "calling/csv_reader.h"

bool CSVReader::feed(std::string_view bytes) {
  if (stopped_) return false;
  for (char c : bytes) {
    if (pendingCR_) {
      pendingCR_ = false;
      // CR LF ends a line like LF alone; any other CR is text.
      if (c != '\n' && !consume('\r')) return false;
    }
    if (c == '\r') {
      pendingCR_ = true;
      continue;
    }
    if (!consume(c)) return false;
  }
  return true;
}

bool CSVReader::finish() {
  if (stopped_) return false;
  pendingCR_ = false;  // a CR right before the end of input is dropped
  if (!started_) return true;
  endField();
  return endRecord();
}

bool CSVReader::consume(char c) {
  switch (state_) {
    case State::kFieldStart:
      if (c == '\n') {
        if (!started_) return true;  // an empty line
        endField();
        return endRecord();
      }
      started_ = true;
      if (c == '"') {
        state_ = State::kQuoted;
      } else if (c == ',') {
        endField();
      } else {
        record_.text_.push_back(c);
        state_ = State::kUnquoted;
      }
      return true;
    case State::kUnquoted:
      if (c == ',') {
        endField();
        state_ = State::kFieldStart;
      } else if (c == '\n') {
        endField();
        return endRecord();
      } else {
        record_.text_.push_back(c);
      }
      return true;
    case State::kQuoted:
      if (c == '"') {
        state_ = State::kQuoteInQuoted;
      } else {
        record_.text_.push_back(c);
      }
      return true;
    case State::kQuoteInQuoted:
      if (c == ',') {
        endField();
        state_ = State::kFieldStart;
        return true;
      }
      if (c == '\n') {
        endField();
        return endRecord();
      }
      // "" is one quote; a quote before anything else is lenient text.
      record_.text_.push_back('"');
      if (c != '"') record_.text_.push_back(c);
      state_ = State::kQuoted;
      return true;
  }
  return true;
}

bool CSVReader::endRecord() {
  bool more = sink_(record_);
  record_.text_.clear();
  record_.ends_.clear();
  state_ = State::kFieldStart;
  started_ = false;
  if (!more) stopped_ = true;
  return more;
}
