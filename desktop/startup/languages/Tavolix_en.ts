<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The English catalogue: the source texts are English, so it holds no translations; it is
     the catalogue an English system finds in languages/, and the model of the others. -->
<TS version="2.1" language="en">
</TS>
