// libxlsxwriter, opened at its first use (lazylibrary.h): the functions the client calls.

#include <xlsxwriter.h>

#include "lazylibrary.h"

namespace {
// WH_XLSXWRITER_SONAME tells the object which library to open. It sits in the unnamed namespace,
// so code outside this unit cannot reach it, and the entries below share this single instance. It
// has to be declared above them, since each entry passes it to the macro by name.
LazyLibrary g_xlsxwriter(WH_XLSXWRITER_SONAME);
}

// Each entry gives the library object, the return type, the function name, the parameters and then
// the same parameters again as call arguments. The two lists must keep the same names and order,
// since the second forwards the first. A workbook owns its worksheets and formats: workbook_close
// writes the file and frees them with the workbook, even when it returns an error, so none of
// those pointers may be used afterwards. Rows and columns count from zero.
WH_LAZY_FUNCTION(g_xlsxwriter, lxw_workbook *, workbook_new_opt, (const char *filename, lxw_workbook_options *options),
                 (filename, options))
WH_LAZY_FUNCTION(g_xlsxwriter, lxw_worksheet *, workbook_add_worksheet, (lxw_workbook * workbook, const char *sheetname),
                 (workbook, sheetname))
WH_LAZY_FUNCTION(g_xlsxwriter, lxw_format *, workbook_add_format, (lxw_workbook * workbook), (workbook))
WH_LAZY_FUNCTION(g_xlsxwriter, lxw_error, workbook_close, (lxw_workbook * workbook), (workbook))
WH_LAZY_FUNCTION(g_xlsxwriter, char *, lxw_strerror, (lxw_error error_num), (error_num))
WH_LAZY_FUNCTION(g_xlsxwriter, void, format_set_align, (lxw_format * format, uint8_t alignment), (format, alignment))
WH_LAZY_FUNCTION(g_xlsxwriter, void, format_set_bold, (lxw_format * format), (format))
WH_LAZY_FUNCTION(g_xlsxwriter, void, format_set_border, (lxw_format * format, uint8_t style), (format, style))
WH_LAZY_FUNCTION(g_xlsxwriter, void, format_set_num_format, (lxw_format * format, const char *num_format),
                 (format, num_format))
WH_LAZY_FUNCTION(g_xlsxwriter, lxw_error, worksheet_set_column_pixels,
                 (lxw_worksheet * worksheet, lxw_col_t first_col, lxw_col_t last_col, uint32_t pixels, lxw_format *format),
                 (worksheet, first_col, last_col, pixels, format))
WH_LAZY_FUNCTION(g_xlsxwriter, lxw_error, worksheet_merge_range,
                 (lxw_worksheet * worksheet, lxw_row_t first_row, lxw_col_t first_col, lxw_row_t last_row,
                  lxw_col_t last_col, const char *string, lxw_format *format),
                 (worksheet, first_row, first_col, last_row, last_col, string, format))
WH_LAZY_FUNCTION(g_xlsxwriter, lxw_error, worksheet_write_string,
                 (lxw_worksheet * worksheet, lxw_row_t row, lxw_col_t col, const char *string, lxw_format *format),
                 (worksheet, row, col, string, format))
WH_LAZY_FUNCTION(g_xlsxwriter, lxw_error, worksheet_write_number,
                 (lxw_worksheet * worksheet, lxw_row_t row, lxw_col_t col, double number, lxw_format *format),
                 (worksheet, row, col, number, format))
WH_LAZY_FUNCTION(g_xlsxwriter, lxw_error, worksheet_write_boolean,
                 (lxw_worksheet * worksheet, lxw_row_t row, lxw_col_t col, int value, lxw_format *format),
                 (worksheet, row, col, value, format))
