/* drvsheet.h - what the spreadsheet drivers share: numbers shown as the sheet's number format
 * shows them, and the sheet chosen by a setting and listed for the user.
 *
 * Number formats: the format codes of Excel's workbooks (XLSX and the BIFF of XLS alike;
 * LibreOffice writes them too): sections for positive;negative;zero, dates and times, percentages,
 * fixed decimals, thousands separators, exponents, literal text and currency symbols. Fractions,
 * conditions ([>100]) and colours are not shown (a colour is dropped, the rest as General).
 */
#ifndef DATAPOP_DRVSHEET_H
#define DATAPOP_DRVSHEET_H

#include <stdint.h>

#include <string>
#include <vector>

namespace drvsheet {

// The code of a built-in number format that workbooks use by id alone; "General" for the
// others. 14 (the locale's short date) is shown as ISO 8601.
const char *BuiltinFormat(unsigned id);

// The number as a General cell shows it: at most 15 significant digits (0.1 + 0.2 is 0.3).
std::string General(double v);

// v by the format code; date1904: the workbook counts dates from 1904-01-01.
std::string FormatValue(const std::string &code, double v, bool date1904);

// SVC_OPTION "TABLE=name" or "SHEET=name": the sheet the next opening reads into `wanted`
// (empty: the first); 0 for other settings.
int SheetOption(const char *setting, std::string &wanted);

// SVC_TABLENAME: the workbook's sheets in their order, for the user to choose one by TABLE=.
intptr_t SheetName(const std::vector<std::string> &sheets, uint16_t message, int32_t index,
                   char *buffer, uint16_t count);

} // namespace drvsheet

#endif
