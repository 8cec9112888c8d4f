#include "storage/table_copies.h"

std::string copyStatement(const TableCopy& copy, const char* fromSchema,
                          const std::string& extraColumns) {
  std::string columns = std::string(copy.columns) + extraColumns;
  return std::string("INSERT INTO main.") + copy.table + " (" + columns + ") SELECT " + columns +
         " FROM " + fromSchema + "." + copy.table;
}
