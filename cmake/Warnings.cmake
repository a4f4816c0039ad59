# One warning set for the whole tree.
add_compile_options(-Wall -Wextra -Wshadow -Wformat=2)
add_compile_definitions($<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
