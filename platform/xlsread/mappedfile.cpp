// The file libfreexl opens is read through a memory mapping instead of stdio: libfreexl seeks
// before every sector it reads, and each seek of a FILE drops its buffer and asks the kernel
// again. Takes the place of those calls through -Wl,--wrap, where libfreexl is linked in
// statically; any other stream goes to the real functions.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The one workbook open at a time; a second fopen while it is open gets a real stream.
struct Mapped {
    const unsigned char *bytes = nullptr;
    long size = 0;
    long at = 0;
    bool open = false;
} mapped;

FILE *mine()
{
    return reinterpret_cast<FILE *>(&mapped);
}

}  // namespace

extern "C" {

FILE *__real_fopen(const char *path, const char *mode);
size_t __real_fread(void *to, size_t size, size_t count, FILE *f);
int __real_fseek(FILE *f, long offset, int whence);
long __real_ftell(FILE *f);
void __real_rewind(FILE *f);
int __real_fclose(FILE *f);

FILE *__wrap_fopen(const char *path, const char *mode)
{
    if (mapped.open || mode[0] != 'r' || std::strchr(mode, '+'))
        return __real_fopen(path, mode);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return __real_fopen(path, mode);
    }
    void *p = nullptr;
    if (st.st_size > 0) {
        p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p == MAP_FAILED) {
            ::close(fd);
            return __real_fopen(path, mode);
        }
    }
    ::close(fd);
    mapped.bytes = static_cast<const unsigned char *>(p);
    mapped.size = long(st.st_size);
    mapped.at = 0;
    mapped.open = true;
    return mine();
}

size_t __wrap_fread(void *to, size_t size, size_t count, FILE *f)
{
    if (f != mine())
        return __real_fread(to, size, count, f);
    if (size == 0 || count == 0 || mapped.at >= mapped.size)
        return 0;
    // as stdio: a part of the last item is read too, and not counted
    const size_t left = size_t(mapped.size - mapped.at);
    const size_t n = count > left / size ? left : size * count;
    std::memcpy(to, mapped.bytes + mapped.at, n);
    mapped.at += long(n);
    return n / size;
}

int __wrap_fseek(FILE *f, long offset, int whence)
{
    if (f != mine())
        return __real_fseek(f, offset, whence);
    long base = 0;
    switch (whence) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = mapped.at;
        break;
    case SEEK_END:
        base = mapped.size;
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    if (offset < -base || (offset > 0 && base > LONG_MAX - offset)) {
        errno = EINVAL;
        return -1;
    }
    mapped.at = base + offset;
    return 0;
}

long __wrap_ftell(FILE *f)
{
    return f == mine() ? mapped.at : __real_ftell(f);
}

void __wrap_rewind(FILE *f)
{
    if (f == mine())
        mapped.at = 0;
    else
        __real_rewind(f);
}

int __wrap_fclose(FILE *f)
{
    if (f != mine())
        return __real_fclose(f);
    if (mapped.bytes)
        ::munmap(const_cast<unsigned char *>(mapped.bytes), size_t(mapped.size));
    mapped = Mapped();
    return 0;
}

}  // extern "C"
