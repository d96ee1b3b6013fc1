// A shared library without the application entry.
extern "C" int velmora_something_else()
{
    return 0;
}
