# The application object's stand-ins: run loop, screens and clipboard.
target_link_libraries(strova_system PUBLIC platform_runloop platform_display platform_windowing)
