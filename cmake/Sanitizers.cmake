# ORVEX_SANITIZE builds every target with ASan and UBSan; UBSan findings abort so tests fail on them.
if(ORVEX_SANITIZE)
  set(ORVEX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  add_compile_options(${ORVEX_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(ORVEX_SANITIZED=1)
endif()
