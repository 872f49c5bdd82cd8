# Warnings are on and fatal for our own code; third-party headers come in as
# system includes and are not affected.
add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers)
