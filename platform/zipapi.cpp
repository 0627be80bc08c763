// libzip, opened at its first use (lazylibrary.h): the functions the client calls.

#include <zip.h>

#include "lazylibrary.h"

namespace {
// The libzip entries below share this one instance and pass it to the macro by name, so it has to
// stay declared above them.
LazyLibrary g_zip(WH_ZIP_SONAME);
}

// zip_open_from_source takes over the source when it succeeds; when it fails the caller still owns
// it and must call zip_source_free. zip_name_locate gives -1 for a name it cannot find, so its
// signed result needs a check before it goes to zip_fopen_index as an unsigned index. An error
// object is set up with zip_error_init before use and released with zip_error_fini.
WH_LAZY_FUNCTION(g_zip, void, zip_error_init, (zip_error_t * error), (error))
WH_LAZY_FUNCTION(g_zip, void, zip_error_fini, (zip_error_t * error), (error))
WH_LAZY_FUNCTION(g_zip, zip_source_t *, zip_source_buffer_create,
                 (const void *data, zip_uint64_t length, int freep, zip_error_t *error), (data, length, freep, error))
WH_LAZY_FUNCTION(g_zip, void, zip_source_free, (zip_source_t * source), (source))
WH_LAZY_FUNCTION(g_zip, zip_t *, zip_open_from_source, (zip_source_t * source, int flags, zip_error_t *error),
                 (source, flags, error))
WH_LAZY_FUNCTION(g_zip, void, zip_discard, (zip_t * archive), (archive))
WH_LAZY_FUNCTION(g_zip, zip_int64_t, zip_name_locate, (zip_t * archive, const char *name, zip_flags_t flags),
                 (archive, name, flags))
WH_LAZY_FUNCTION(g_zip, void, zip_stat_init, (zip_stat_t * stat), (stat))
WH_LAZY_FUNCTION(g_zip, int, zip_stat, (zip_t * archive, const char *name, zip_flags_t flags, zip_stat_t *stat),
                 (archive, name, flags, stat))
WH_LAZY_FUNCTION(g_zip, zip_file_t *, zip_fopen_index, (zip_t * archive, zip_uint64_t index, zip_flags_t flags),
                 (archive, index, flags))
WH_LAZY_FUNCTION(g_zip, zip_int64_t, zip_fread, (zip_file_t * file, void *buffer, zip_uint64_t length),
                 (file, buffer, length))
WH_LAZY_FUNCTION(g_zip, int, zip_fclose, (zip_file_t * file), (file))
