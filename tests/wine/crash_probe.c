/* A program that crashes: writes through a null pointer on its main thread,
 * or on a thread of its own with "other". A test runner must see it fail. */
#include <windows.h>
#include <string.h>

static DWORD WINAPI crash(void *unused)
{
    (void)unused;
    *(volatile int *)0 = 1;
    return 0;
}

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "other") == 0) {
        HANDLE t = CreateThread(NULL, 0, crash, NULL, 0, NULL);
        WaitForSingleObject(t, INFINITE);
        return 0;
    }
    crash(NULL);
    return 0;
}
