/* An empty library under the web engine's name: with it first on the library path the framework
   finds none of the engine's functions, as on a system without WebKitGTK. */
int meraxtor_webkit_stand_in(void);
int meraxtor_webkit_stand_in(void) { return 0; }
