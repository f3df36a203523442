// The translation unit of a shared object whose families are not built yet.
